#include "JetContacts.h"

#include "JetFile.h"
#include "JetRows.h"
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
#include <utility>
#include <vector>

namespace {

using namespace jet;

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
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
