#include "JetRows.h"

#include "JetContacts.h"

// mdbtools' header pulls glib in inside its own extern "C"; glib's C++ parts
// must come first, outside it.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace jet {

std::vector<std::uint32_t> ContactTableReader::DataPages(const unsigned char* map, std::size_t mapSize,
                                                         bool salvage) const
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

std::optional<RowSpan> ContactTableReader::Row(const unsigned char* page, unsigned row) const
{
    const std::size_t pageSize = m_pages.size();
    const std::size_t rows = Get16(page + m_rowCountAt);
    if (row >= rows || m_rowCountAt + 2 + 2 * rows > pageSize)
        throw RowDamage{"a page of tblContacts holds more rows than fit on it"};
    const std::uint32_t offset = Get16(page + m_rowCountAt + 2 + std::size_t{2} * row);
    if (offset & 0x4000)
        return std::nullopt;
    const std::size_t start = offset & 0x1FFF;
    const std::size_t end = row == 0 ? pageSize : Get16(page + m_rowCountAt + std::size_t{2} * row) & 0x1FFF;
    if (start < m_rowCountAt + 2 + 2 * rows || end > pageSize || start >= end)
        throw RowDamage{"a row of tblContacts lies outside its page"};
    return RowSpan{page + start, end - start};
}

std::vector<std::optional<RowSpan>> ContactTableReader::Fields(const RowSpan& row, const std::vector<Column>& columns,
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

std::string ContactTableReader::MemoBytes(const RowSpan& field) const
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

std::optional<std::string> ContactTableReader::Text(const Column& column, const std::optional<RowSpan>& field) const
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

std::string ContactTableReader::MemoPiece(std::uint32_t place) const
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

} // namespace jet
