#include "JetContacts.h"

#include "JetFile.h"
#include "JetText.h"
#include "Utf8.h"

#include "ContactDatabase.h"

// mdbtools' header pulls glib in inside its own extern "C"; glib's C++ parts
// must come first, outside it.
#include <glib.h>
#include <mdbtools.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

std::uint32_t Get16(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t Get24(const unsigned char* p)
{
    return Get16(p) | std::uint32_t(p[2]) << 16;
}
std::uint32_t Get32(const unsigned char* p)
{
    return Get24(p) | std::uint32_t(p[3]) << 24;
}

// Damage to one row: the row is left out when salvaging, the file refused otherwise.
struct RowDamage {
    std::string what;
};

struct RowSpan {
    const unsigned char* bytes;
    std::size_t size;
};

class ContactTableReader {
public:
    // owner: the page of the table's definition, which its data pages name.
    ContactTableReader(const JetPages& pages, bool jet3, CodePageText& codePages, std::uint32_t owner)
        : m_pages(pages), m_jet3(jet3), m_rowCountAt(jet3 ? 8 : 12), m_codePages(codePages), m_owner(owner)
    {
    }

    struct Column {
        int type = 0;
        bool fixed = false;
        int size = 0;
        int fixedOffset = 0;
        unsigned varIndex = 0;
        // Its number counting the table's deleted columns: its bit in a row's
        // null mask, and the order in which fixed fields are stored.
        int number = 0;
        // A fixed column's place among the fixed ones by that number: a row
        // stored with n fixed fields holds the first n.
        std::size_t fixedRank = 0;
        int codePage = 0; // Jet 3 text: the column's own, or else the database's
    };

    // The data pages of the table in the order its usage map lists them.
    // Salvaging, the pages a file cut short no longer has, and those of a map
    // page it has lost, are left out: their rows are not counted as read.
    std::vector<std::uint32_t> DataPages(const unsigned char* map, std::size_t mapSize, bool salvage = false) const
    {
        if (!map || mapSize < 1)
            throw JetError("its table tblContacts has no list of its pages: the file is damaged");
        std::vector<std::uint32_t> found;
        auto bits = [&](const unsigned char* bytes, std::size_t size, std::uint64_t first) {
            for (std::size_t i = 0; i < size; ++i)
                for (int bit = 0; bit < 8; ++bit)
                    if (bytes[i] & (1 << bit)) {
                        const std::uint64_t number = first + i * 8 + std::uint64_t(bit);
                        // Salvaging, the last part page, if any, is read for the rows it still holds.
                        if (number >= m_pages.count() && salvage && number != m_pages.count())
                            continue;
                        if (number >= m_pages.count() && !salvage)
                            throw JetError("its table tblContacts lists a page beyond the end of the file: "
                                           "the file is damaged or cut short");
                        found.push_back(std::uint32_t(number));
                    }
        };
        if (map[0] == 0) {
            if (mapSize < 5)
                throw JetError("the list of tblContacts's pages is cut short: the file is damaged");
            bits(map + 5, mapSize - 5, Get32(map + 1));
        } else if (map[0] == 1) {
            const std::size_t perPage = (m_pages.size() - 4) * 8;
            for (std::size_t entry = 0; 1 + entry * 4 + 4 <= mapSize; ++entry) {
                const std::uint32_t number = Get32(map + 1 + entry * 4);
                if (number == 0)
                    continue;
                const std::vector<unsigned char> mapBytes = m_pages.read(number);
                const unsigned char* mapPage = mapBytes.empty() ? nullptr : mapBytes.data();
                if ((!mapPage || mapPage[0] != 0x05) && salvage)
                    continue;
                if (!mapPage || mapPage[0] != 0x05)
                    throw JetError("the list of tblContacts's pages is damaged");
                bits(mapPage + 4, m_pages.size() - 4, std::uint64_t(entry) * perPage);
            }
        } else {
            throw JetError("the list of tblContacts's pages is of an unknown kind: the file is damaged");
        }
        return found;
    }

    // Row row of a data page, without its flags; nothing for a deleted row
    // and for the pointer Jet leaves where a row moved to another page (the
    // row itself is read where it now lives).
    std::optional<RowSpan> Row(const unsigned char* page, unsigned row) const
    {
        const std::size_t pageSize = m_pages.size();
        const std::size_t rows = Get16(page + m_rowCountAt);
        if (row >= rows || m_rowCountAt + 2 + 2 * rows > pageSize)
            throw RowDamage{"a page of tblContacts holds more rows than fit on it"};
        const std::uint32_t offset = Get16(page + m_rowCountAt + 2 + 2 * row);
        if (offset & 0x4000)
            return std::nullopt;
        const std::size_t start = offset & 0x1FFF;
        const std::size_t end = row == 0 ? pageSize : Get16(page + m_rowCountAt + 2 * row) & 0x1FFF;
        if (start < m_rowCountAt + 2 + 2 * rows || end > pageSize || start >= end)
            throw RowDamage{"a row of tblContacts lies outside its page"};
        return RowSpan{page + start, end - start};
    }

    // The fields of one stored row by the table's columns; a field is its
    // bytes, or nothing for a Null.
    std::vector<std::optional<RowSpan>> Fields(const RowSpan& row, const std::vector<Column>& columns,
                                               bool tableHasVarColumns) const
    {
        const std::size_t countSize = m_jet3 ? 1 : 2;
        if (row.size < countSize + 1)
            throw RowDamage{"a row of tblContacts is cut short"};
        const std::size_t rowColumns = m_jet3 ? row.bytes[0] : Get16(row.bytes);
        const std::size_t maskSize = (rowColumns + 7) / 8;
        if (maskSize + countSize > row.size)
            throw RowDamage{"a row of tblContacts claims more columns than it holds"};
        const unsigned char* mask = row.bytes + row.size - maskSize;
        // Everything before the null mask; the variable columns' offsets are
        // at its end, counted backwards.
        const std::size_t body = row.size - maskSize;

        std::size_t varColumns = 0;
        std::vector<std::size_t> offsets;
        std::size_t varEnd = body;   // where the variable columns' offsets begin
        std::size_t fixedEnd = body; // where the fixed columns end
        if (tableHasVarColumns) {
            if (m_jet3) {
                if (body < 1 + countSize)
                    throw RowDamage{"a row of tblContacts is cut short"};
                varColumns = row.bytes[body - 1];
                std::size_t jumps = (row.size - 1) / 256;
                if (body < 1 + jumps + 1 + varColumns + countSize)
                    throw RowDamage{"a row of tblContacts claims more columns than it holds"};
                const std::size_t table = body - 1 - jumps; // one past the first offset
                if ((table - 1 - varColumns) / 256 < jumps)
                    --jumps;
                std::size_t used = 0;
                for (std::size_t i = 0; i <= varColumns; ++i) {
                    while (used < jumps && i == row.bytes[body - 2 - used])
                        ++used;
                    offsets.push_back(row.bytes[table - 1 - i] + used * 256);
                }
                varEnd = table - 1 - varColumns;
            } else {
                if (body < 2 + countSize)
                    throw RowDamage{"a row of tblContacts is cut short"};
                varColumns = Get16(row.bytes + body - 2);
                if (body < 2 + 2 * (varColumns + 1) + countSize)
                    throw RowDamage{"a row of tblContacts claims more columns than it holds"};
                for (std::size_t i = 0; i <= varColumns; ++i)
                    offsets.push_back(Get16(row.bytes + body - 4 - 2 * i));
                varEnd = body - 2 - 2 * (varColumns + 1);
            }
            // The variable columns follow the fixed ones, one after another,
            // and end where their offsets begin.
            if (offsets.front() < countSize || offsets.back() > varEnd)
                throw RowDamage{"a field of tblContacts lies outside its row"};
            for (std::size_t i = 1; i < offsets.size(); ++i)
                if (offsets[i] < offsets[i - 1])
                    throw RowDamage{"a field of tblContacts lies outside its row"};
            fixedEnd = offsets.front();
        }
        if (varColumns > rowColumns)
            throw RowDamage{"a row of tblContacts claims more columns than it holds"};
        const std::size_t fixedColumns = rowColumns - varColumns;

        std::vector<std::optional<RowSpan>> fields(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Column& column = columns[c];
            const bool present = column.fixed ? column.fixedRank < fixedColumns : column.varIndex < varColumns;
            if (!present || std::size_t(column.number) >= rowColumns)
                continue; // a column the row does not hold: Null
            if (!(mask[column.number / 8] & (1 << (column.number % 8))))
                continue; // Null
            std::size_t begin = 0, end = 0;
            if (column.fixed) {
                begin = countSize + std::size_t(column.fixedOffset);
                end = begin + std::size_t(column.size);
            } else {
                begin = offsets[column.varIndex];
                end = offsets[column.varIndex + 1];
            }
            if (begin < countSize || begin > end || end > (column.fixed ? fixedEnd : varEnd))
                throw RowDamage{"a field of tblContacts lies outside its row"};
            fields[c] = RowSpan{row.bytes + begin, end - begin};
        }
        return fields;
    }

    // A Memo value: kept in the row, or on a page of its own, or on a chain
    // of pages, each piece led by the place of the next.
    std::string MemoBytes(const RowSpan& field) const
    {
        if (field.size < 12)
            throw RowDamage{"a Memo field of tblContacts is cut short"};
        const std::uint32_t header = Get32(field.bytes);
        const std::size_t length = header & 0x3FFFFFFF;
        if (header & 0x80000000) {
            if (12 + length > field.size)
                throw RowDamage{"a Memo field of tblContacts is longer than its row"};
            if (12 + length != field.size)
                throw RowDamage{"a Memo field of tblContacts holds more than its length says"};
            return std::string(reinterpret_cast<const char*>(field.bytes + 12), length);
        }
        std::uint32_t place = Get32(field.bytes + 4);
        if (header & 0x40000000) {
            std::string piece = MemoPiece(place);
            if (length > piece.size())
                throw RowDamage{"a Memo value of tblContacts is cut short"};
            piece.resize(length);
            return piece;
        }
        std::string value;
        // Every page holds a piece at most once: a chain longer than that loops.
        std::set<std::uint32_t> seen;
        while (value.size() < length) {
            if (place == 0)
                throw RowDamage{"a Memo value of tblContacts is cut short"};
            if (!seen.insert(place).second)
                throw RowDamage{"the pages of a Memo value of tblContacts run in a circle"};
            const std::string piece = MemoPiece(place);
            if (piece.size() < 4)
                throw RowDamage{"a Memo value of tblContacts is cut short"};
            place = Get32(reinterpret_cast<const unsigned char*>(piece.data()));
            value.append(piece, 4, std::min(piece.size() - 4, length - value.size()));
        }
        return value;
    }

    std::optional<std::string> Text(const Column& column, const std::optional<RowSpan>& field) const
    {
        if (!field)
            return std::nullopt;
        if (column.type == MDB_MEMO) {
            const std::string bytes = MemoBytes(*field);
            const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
            return m_jet3 ? m_codePages.ToUtf8(column.codePage, data, bytes.size()) : JetTextToUtf8(data, bytes.size());
        }
        return m_jet3 ? m_codePages.ToUtf8(column.codePage, field->bytes, field->size)
                      : JetTextToUtf8(field->bytes, field->size);
    }

private:
    // The bytes of the piece of a long value at place.
    std::string MemoPiece(std::uint32_t place) const
    {
        const std::vector<unsigned char> bytes = m_pages.read(place >> 8);
        const unsigned char* page = bytes.empty() ? nullptr : bytes.data();
        if (!page)
            throw RowDamage{"a Memo value of tblContacts points outside the file"};
        // A long-value page, or a data page of this table: any other page
        // holds another table's rows, or no rows at all.
        if (page[0] != 0x01 || (std::memcmp(page + 4, "LVAL", 4) != 0 && Get32(page + 4) != m_owner))
            throw RowDamage{"a Memo value of tblContacts runs into a page that is not one of its own"};
        const std::optional<RowSpan> row = Row(page, place & 0xFF);
        if (!row)
            throw RowDamage{"a Memo value of tblContacts points at a deleted piece"};
        return std::string(reinterpret_cast<const char*>(row->bytes), row->size);
    }

    const JetPages& m_pages;
    bool m_jet3;
    std::size_t m_rowCountAt;
    CodePageText& m_codePages;
    std::uint32_t m_owner;
};

MdbColumn* ColumnAt(MdbTableDef* table, unsigned index)
{
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, index));
}

// The column named name: its exact name first, then in any letter case.
unsigned FindColumn(MdbTableDef* table, const char* name)
{
    for (unsigned c = 0; c < table->columns->len; ++c)
        if (std::strcmp(ColumnAt(table, c)->name, name) == 0)
            return c;
    for (unsigned c = 0; c < table->columns->len; ++c)
        if (g_ascii_strcasecmp(ColumnAt(table, c)->name, name) == 0)
            return c;
    throw JetError(std::string("its ") + table->name + " has no column " + name);
}

std::int64_t ReadId(int type, const RowSpan& field)
{
    const unsigned char* bytes = field.bytes;
    switch (type) {
    case MDB_LONGINT:
        if (field.size == 4)
            return std::int32_t(Get32(bytes));
        break;
    case MDB_INT:
        if (field.size == 2)
            return std::int16_t(std::uint16_t(Get16(bytes)));
        break;
    case MDB_BYTE:
        if (field.size == 1)
            return bytes[0];
        break;
    default:
        break;
    }
    throw RowDamage{"an IDNo of the wrong size"};
}

// A table's definition as the library reads it, from its page alone: no
// catalog of the library's (nor the properties it would parse) is needed.
struct JetTable {
    MdbCatalogEntry entry{};
    std::unique_ptr<MdbTableDef, TableFreer> definition;
    std::vector<ContactTableReader::Column> columns;
    bool varColumns = false;
    JetTable() = default;
    JetTable(const JetTable&) = delete; // the definition points at entry
    JetTable& operator=(const JetTable&) = delete;
};

// A table definition's bytes, over as many pages as it takes (each page
// after the first continues at its byte 8).
std::string DefinitionBytes(const JetPages& pages, std::uint32_t number)
{
    std::string bytes;
    std::set<std::uint32_t> seen;
    while (number != 0 && seen.insert(number).second) {
        const std::vector<unsigned char> definitionPage = pages.read(number);
        const unsigned char* page = definitionPage.empty() ? nullptr : definitionPage.data();
        if (!page || page[0] != 0x02)
            break;
        bytes.append(reinterpret_cast<const char*>(page) + (bytes.empty() ? 0 : 8),
                     pages.size() - (bytes.empty() ? 0 : 8));
        number = Get32(page + 4);
    }
    return bytes;
}

// A Jet 3 text column's own code page, kept in its entry of the table
// definition (0 there: the database's). The library does not pass it on.
int ColumnCodePage(const std::string& definition, const MdbTableDef* table, const MdbColumn* column, int database,
                   const std::string& failure)
{
    constexpr std::size_t kColumnsStart = 43, kIndexEntry = 8, kColumnEntry = 18;
    for (std::size_t i = 0; i < std::size_t(table->num_cols); ++i) {
        const std::size_t at = kColumnsStart + kIndexEntry * table->num_real_idxs + kColumnEntry * i;
        if (at + kColumnEntry > definition.size())
            throw JetError(failure);
        const auto* entry = reinterpret_cast<const unsigned char*>(definition.data() + at);
        if (entry[0] == column->col_type && entry[1] == column->col_num) {
            const int own = int(Get16(entry + 11));
            return own != 0 ? own : database;
        }
    }
    throw JetError(failure);
}

void ReadTable(JetTable& table, MdbHandle* mdb, const JetPages& pages, const std::string& name, std::uint32_t page,
               const std::string& failure, bool jet3, int codePage, CodePageText& codePages)
{
    table.entry.mdb = mdb;
    g_strlcpy(table.entry.object_name, name.c_str(), sizeof table.entry.object_name);
    table.entry.object_type = MDB_TABLE;
    table.entry.table_pg = page;
    const std::vector<unsigned char> first = pages.read(page);
    if (first.empty() || first[0] != 0x02)
        throw JetError(failure);
    table.definition.reset(mdb_read_table(&table.entry));
    MdbTableDef* const read = table.definition.get();
    if (!read)
        throw JetError(failure);
    if (read->num_cols > MDB_MAX_COLS)
        throw JetError("its table " + name + " has " + std::to_string(read->num_cols)
                       + " columns, more than a Jet table can have: the file is damaged");
    if (!mdb_read_columns(read) || !read->columns || read->columns->len != read->num_cols)
        throw JetError(failure);
    const std::string definition = jet3 ? DefinitionBytes(pages, page) : std::string();
    for (unsigned c = 0; c < read->columns->len; ++c) {
        const MdbColumn* column = ColumnAt(read, c);
        ContactTableReader::Column taken;
        taken.type = column->col_type;
        taken.fixed = column->is_fixed;
        taken.size = column->col_size;
        taken.fixedOffset = column->fixed_offset;
        taken.varIndex = column->var_col_num;
        taken.number = column->col_num;
        if (taken.number < 0 || taken.fixedOffset < 0 || taken.size < 0)
            throw JetError(failure);
        if (jet3 && (taken.type == MDB_TEXT || taken.type == MDB_MEMO)) {
            taken.codePage = ColumnCodePage(definition, read, column, codePage, failure);
            codePages.Need(taken.codePage);
        }
        table.varColumns = table.varColumns || !taken.fixed;
        table.columns.push_back(taken);
    }
    for (ContactTableReader::Column& column : table.columns)
        for (const ContactTableReader::Column& other : table.columns)
            if (column.fixed && other.fixed && other.number < column.number)
                ++column.fixedRank;
}

// The IDNo values met so far: a bitmap over the span they take (an
// AutoNumber's values lie close together), or a set once they lie too far
// apart for one.
class SeenIds {
public:
    bool Add(std::int64_t id)
    {
        if (!m_spread && (m_bits.empty() || id < m_low || id >= m_low + 64 * std::int64_t(m_bits.size())))
            Grow(id);
        if (m_spread)
            return m_set.insert(id).second;
        const std::uint64_t at = std::uint64_t(id - m_low);
        std::uint64_t& word = m_bits[at / 64];
        const std::uint64_t bit = std::uint64_t(1) << (at % 64);
        const bool added = !(word & bit);
        word |= bit;
        return added;
    }

private:
    static constexpr std::int64_t kMostWords = std::int64_t(1) << 21; // 16 MiB of bits

    static std::int64_t WordOf(std::int64_t id) { return id >= 0 ? id / 64 : -((-id + 63) / 64); }

    void Grow(std::int64_t id)
    {
        if (m_bits.empty()) {
            m_low = WordOf(id) * 64;
            m_bits.assign(1, 0);
            return;
        }
        const std::int64_t low = std::min(WordOf(m_low), WordOf(id));
        const std::int64_t high = std::max(WordOf(m_low) + std::int64_t(m_bits.size()), WordOf(id) + 1);
        if (high - low > kMostWords) {
            for (std::size_t w = 0; w < m_bits.size(); ++w)
                for (int b = 0; b < 64; ++b)
                    if (m_bits[w] >> b & 1)
                        m_set.insert(m_low + std::int64_t(w) * 64 + b);
            m_bits = {};
            m_spread = true;
            return;
        }
        // Twice as wide at least, on the side the id is, so that it grows seldom.
        const std::int64_t words = std::min(kMostWords, std::max(high - low, 2 * std::int64_t(m_bits.size())));
        const std::int64_t newLow = id < m_low ? high - words : low;
        std::vector<std::uint64_t> bits(std::size_t(words), 0);
        std::copy(m_bits.begin(), m_bits.end(), bits.begin() + (WordOf(m_low) - newLow));
        m_bits = std::move(bits);
        m_low = newLow * 64;
    }

    std::int64_t m_low = 0; // the first id of the bitmap, a multiple of 64
    std::vector<std::uint64_t> m_bits;
    bool m_spread = false;
    std::unordered_set<std::int64_t> m_set;
};

struct CatalogTable {
    std::string name;
    std::uint32_t page = 0;
};

// The user tables the file lists in MSysObjects (its definition always on
// page 2), read with the same checks as the contacts.
std::vector<CatalogTable> ReadCatalog(MdbHandle* mdb, const JetPages& pages, bool jet3, int codePage,
                                      CodePageText& codePages)
{
    const std::string failure = "its list of tables cannot be read: the file is damaged";
    JetTable objects;
    ReadTable(objects, mdb, pages, "MSysObjects", 2, failure, jet3, codePage, codePages);
    std::vector<CatalogTable> tables;
    try {
        MdbTableDef* const table = objects.definition.get();
        const unsigned id = FindColumn(table, "Id"), name = FindColumn(table, "Name");
        const unsigned type = FindColumn(table, "Type"), flags = FindColumn(table, "Flags");
        if (objects.columns[name].type != MDB_TEXT)
            throw JetError(failure);
        const ContactTableReader reader(pages, jet3, codePages, 2);
        for (const std::uint32_t number : reader.DataPages(table->usage_map, table->map_sz)) {
            const std::vector<unsigned char> bytes = pages.read(number);
            const unsigned char* page = bytes.data();
            if (page[0] != 0x01 || Get32(page + 4) != 2)
                continue;
            const unsigned rows = Get16(page + (jet3 ? 8 : 12));
            for (unsigned row = 0; row < rows; ++row) {
                const std::optional<RowSpan> stored = reader.Row(page, row);
                if (!stored)
                    continue;
                const auto fields = reader.Fields(*stored, objects.columns, objects.varColumns);
                if (!fields[id] || !fields[name] || !fields[type] || !fields[flags])
                    continue;
                // Type 1 is a table; flags 0x80000000 and 2 mark the system's own and hidden ones.
                if ((ReadId(objects.columns[type].type, *fields[type]) & 0x7F) != 1
                    || (std::uint32_t(ReadId(objects.columns[flags].type, *fields[flags])) & 0x80000002) != 0)
                    continue;
                tables.push_back({*reader.Text(objects.columns[name], fields[name]),
                                  std::uint32_t(ReadId(objects.columns[id].type, *fields[id])) & 0x00FFFFFF});
            }
        }
    } catch (const RowDamage&) {
        throw JetError(failure);
    } catch (const JetError&) {
        throw JetError(failure);
    }
    return tables;
}

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

} // namespace

std::string JetTextToUtf8(const unsigned char* bytes, std::size_t size)
{
    std::string out;
    out.reserve(size);
    char16_t high = 0; // the first half of a surrogate pair, until its second comes
    auto unit = [&](char16_t u) {
        if (high && u >= 0xDC00 && u < 0xE000) {
            AppendUtf8(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(u) - 0xDC00));
            high = 0;
            return;
        }
        if (high)
            AppendUtf8(out, 0xFFFD); // half a pair: nothing to keep
        high = 0;
        if (u >= 0xD800 && u < 0xDC00)
            high = u;
        else if (u >= 0xDC00 && u < 0xE000)
            AppendUtf8(out, 0xFFFD);
        else
            AppendUtf8(out, u);
    };
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Compressed: one byte a character, until a 0 byte switches to two
        // bytes a character, and the next 0 byte back.
        bool compressed = true;
        for (std::size_t i = 2; i < size;) {
            if (bytes[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                unit(bytes[i++]);
            } else if (i + 1 < size) {
                unit(char16_t(bytes[i] | bytes[i + 1] << 8));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        for (std::size_t i = 0; i + 1 < size; i += 2)
            unit(char16_t(bytes[i] | bytes[i + 1] << 8));
    }
    if (high)
        AppendUtf8(out, 0xFFFD);
    return out;
}

namespace {

JetTableInfo ReadContactTable(const std::filesystem::path& file, const JetPages& pages, const JetHeader& header,
                              const std::function<void(const JetContact&)>& onRow, JetDamage damage)
{
    const bool jet3 = header.version == 0;
    const std::size_t pageSize = pages.size();
    // Read-only: the source is never written.
    const std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!mdb)
        throw JetError("not a Jet database file the reader understands, or cut short");
    if (std::size_t(mdb->fmt->pg_size) != pageSize)
        throw JetError("not a Jet database file the reader understands");
    if (header.key != 0)
        throw JetError("the file is encrypted; decrypt it in Access first (Tools, Security, Encode/Decode)");
    if (header.password)
        throw JetError("the file is protected by a database password; remove it in Access first (open it "
                       "exclusively, then Tools, Security, Unset Database Password)");
    CodePageText codePages;
    if (jet3)
        codePages.Need(header.codePage);

    // The exact name first; another letter case only where it is missing.
    std::optional<CatalogTable> exact, likeIt;
    std::string tables;
    for (const CatalogTable& candidate : ReadCatalog(mdb.get(), pages, jet3, header.codePage, codePages)) {
        if (!exact && candidate.name == "tblContacts")
            exact = candidate;
        if (!likeIt && g_ascii_strcasecmp(candidate.name.c_str(), "tblContacts") == 0)
            likeIt = candidate;
        tables += (tables.empty() ? "" : ", ") + candidate.name;
    }
    const std::optional<CatalogTable> entry = exact ? exact : likeIt;
    if (!entry)
        throw JetError("it has no table tblContacts (its tables: " + (tables.empty() ? std::string("none") : tables)
                       + ")");

    JetTable contacts;
    ReadTable(contacts, mdb.get(), pages, entry->name, entry->page,
              "its table tblContacts cannot be read: the file is damaged", jet3, header.codePage, codePages);
    MdbTableDef* const table = contacts.definition.get();
    const std::vector<ContactTableReader::Column>& columns = contacts.columns;
    const bool varColumns = contacts.varColumns;
    const unsigned idColumn = FindColumn(table, "IDNo");
    const unsigned nameColumn = FindColumn(table, "ConName");
    const unsigned numberColumn = FindColumn(table, "ContactNo");
    const int idType = columns[idColumn].type;
    if (idType != MDB_LONGINT && idType != MDB_INT && idType != MDB_BYTE)
        throw JetError("its IDNo column does not hold whole numbers");
    for (const unsigned text : {nameColumn, numberColumn})
        if (columns[text].type != MDB_TEXT && columns[text].type != MDB_MEMO)
            throw JetError(std::string("its ") + ColumnAt(table, text)->name + " column does not hold text");

    const ContactTableReader reader(pages, jet3, codePages, entry->page);
    JetTableInfo result;
    result.stored = table->num_rows;
    const std::string_view damaged = ": the file is damaged";
    // Every contact in the file's order, with its number among the rows
    // stored (for messages), until take says it has enough.
    auto eachContact = [&](const std::function<bool(const JetContact&, std::int64_t)>& take) {
        std::int64_t rowNumber = 0;
        for (const std::uint32_t number :
             reader.DataPages(table->usage_map, table->map_sz, damage == JetDamage::Salvage)) {
            std::size_t present = pages.size();
            const std::vector<unsigned char> bytes
                = number < pages.count() ? pages.read(number) : pages.readTail(present);
            const unsigned char* page = bytes.data();
            if (present < 16)
                continue; // not even the page's header is there
            // What the map lists is taken only when the page says it is this table's.
            if (page[0] != 0x01 || Get32(page + 4) != entry->page)
                continue;
            const unsigned rows = Get16(page + (jet3 ? 8 : 12));
            for (unsigned row = 0; row < rows; ++row) {
                JetContact contact;
                try {
                    const std::optional<RowSpan> stored = reader.Row(page, row);
                    if (!stored)
                        continue;
                    ++rowNumber;
                    if (stored->bytes + stored->size > page + present)
                        throw RowDamage{"a row of tblContacts lies beyond the end of the file"};
                    const auto fields = reader.Fields(*stored, columns, varColumns);
                    if (!fields[idColumn])
                        throw RowDamage{"row " + std::to_string(rowNumber) + " of tblContacts has no IDNo"};
                    contact.IDNo = ReadId(idType, *fields[idColumn]);
                    contact.ConName = reader.Text(columns[nameColumn], fields[nameColumn]);
                    contact.ContactNo = reader.Text(columns[numberColumn], fields[numberColumn]);
                } catch (const RowDamage& failure) {
                    if (damage == JetDamage::Refuse)
                        throw JetError(failure.what + std::string(damaged));
                    continue;
                }
                if (!take(contact, rowNumber))
                    return;
            }
        }
    };
    SeenIds seen;
    eachContact([&](const JetContact& contact, std::int64_t rowNumber) {
        if (!seen.Add(contact.IDNo)) {
            // Seldom, and the end of the run: the first row of that IDNo is looked for again.
            std::int64_t first = 0;
            eachContact([&](const JetContact& earlier, std::int64_t earlierRow) {
                first = earlierRow;
                return earlier.IDNo != contact.IDNo;
            });
            throw JetError("the IDNo " + std::to_string(contact.IDNo) + " is held by two contacts (rows "
                           + std::to_string(first) + " and " + std::to_string(rowNumber)
                           + " of tblContacts); give one of them another IDNo in Access first");
        }
        result.highestId = result.rows == 0 ? contact.IDNo : std::max(result.highestId, contact.IDNo);
        ++result.rows;
        onRow(contact);
        return true;
    });
    if (damage == JetDamage::Refuse && result.rows != result.stored)
        throw JetError(std::to_string(result.rows) + " of " + std::to_string(result.stored) + " contacts could be read"
                       + std::string(damaged));

    // A Jet 4 table definition keeps the last AutoNumber given at byte 20;
    // it counts for IDNo only where IDNo is that AutoNumber.
    if (!jet3 && ColumnAt(table, idColumn)->is_long_auto)
        result.counter = std::int64_t(Get32(pages.read(entry->page).data() + 20));
    return result;
}

} // namespace

JetTableInfo ReadJetContacts(const std::filesystem::path& file, const std::function<void(const JetContact&)>& onRow,
                             JetDamage damage)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw JetError(std::strerror(errno));
    const FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw JetError(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw JetError("not a plain file");
    unsigned char head[0x18 + 128] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got < 0)
        throw JetError(std::string("cannot be read: ") + std::strerror(errno));
    if (got < 19 || !LooksLikeJetFile(file.string()))
        throw JetError("not a Jet (Access .mdb) database file");
    const JetHeader header = ReadHeader(head, std::size_t(got));
    if (header.ace)
        throw JetError("an Access 2007 or later database (ACE, as .accdb files are), which this tool does not read; "
                       "save it in Access as an Access 2002-2003 database (.mdb) first");
    const bool jet3 = got < 0x15 || header.version == 0;
    const std::size_t pageSize = jet3 ? 2048 : 4096;
    // Salvaging, a part page at the end of a file cut short is left out.
    if (std::uint64_t(info.st_size) < 3 * pageSize
        || (info.st_size % off_t(pageSize) != 0 && damage == JetDamage::Refuse))
        throw JetError("the file is cut short (" + std::to_string(info.st_size) + " bytes, not whole pages of "
                       + std::to_string(pageSize) + "): it is damaged");

    // Whatever went wrong, a file that changed meanwhile is refused as such:
    // what was read of it may be of two versions.
    const JetPages pages(fd, info, pageSize);
    JetTableInfo result;
    try {
        result = ReadContactTable(file, pages, header, onRow, damage);
    } catch (const JetError&) {
        if (pages.changed())
            throw JetError(kChangedWhileRead);
        throw;
    }
    if (pages.changed())
        throw JetError(kChangedWhileRead);
    return result;
}
