#include "JetContacts.h"

#include "ContactDatabase.h"

// mdbtools' header pulls glib in inside its own extern "C"; glib's C++ parts
// must come first, outside it.
#include <glib.h>
#include <mdbtools.h>

#include <array>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

MdbColumn* Column(MdbTableDef* table, unsigned index)
{
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, index));
}

int FindColumn(MdbTableDef* table, const char* name)
{
    for (unsigned c = 0; c < table->num_cols; ++c)
        if (g_ascii_strcasecmp(Column(table, c)->name, name) == 0)
            return int(c);
    throw JetError(std::string("its tblContacts has no column ") + name);
}

std::int64_t ReadId(const MdbColumn* column, const unsigned char* bytes, int size)
{
    switch (column->col_type) {
    case MDB_LONGINT:
        if (size == 4)
            return std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
                                | std::uint32_t(bytes[3]) << 24);
        break;
    case MDB_INT:
        if (size == 2)
            return std::int16_t(std::uint16_t(bytes[0] | bytes[1] << 8));
        break;
    case MDB_BYTE:
        if (size == 1)
            return bytes[0];
        break;
    default:
        throw JetError("its IDNo column does not hold whole numbers");
    }
    throw JetError("an IDNo of the wrong size: the file is damaged");
}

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

JetTableInfo ReadJetContacts(const std::filesystem::path& file, const std::function<void(const JetContact&)>& onRow)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        throw JetError(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw JetError("not a plain file");
    if (!LooksLikeJetFile(file.string()))
        throw JetError("not a Jet (Access .mdb) database file");

    // Read-only: the source is never written.
    const std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!mdb)
        throw JetError("not a Jet database file the reader understands, or cut short");
    if (mdb->f->db_key != 0)
        throw JetError("the file is encrypted; decrypt it in Access first (Tools, Security, Encode/Decode)");
    if (mdb->f->db_passwd[0] != '\0')
        throw JetError("the file is protected by a password; remove it in Access first");
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
        throw JetError("its list of tables cannot be read: the file is damaged or cut short");

    MdbCatalogEntry* entry = nullptr;
    std::string tables;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* candidate = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (candidate->object_type != MDB_TABLE || !mdb_is_user_table(candidate))
            continue;
        if (g_ascii_strcasecmp(candidate->object_name, "tblContacts") == 0)
            entry = candidate;
        tables += std::string(tables.empty() ? "" : ", ") + candidate->object_name;
    }
    if (!entry)
        throw JetError("it has no table tblContacts (its tables: " + (tables.empty() ? std::string("none") : tables)
                       + ")");

    const std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get()))
        throw JetError("its table tblContacts cannot be read: the file is damaged");
    const int idColumn = FindColumn(table.get(), "IDNo");
    const int nameColumn = FindColumn(table.get(), "ConName");
    const int numberColumn = FindColumn(table.get(), "ContactNo");
    const bool jet3 = mdb->f->jet_version == MDB_VER_JET3;

    auto text = [&](int column, const MdbField& field) -> std::optional<std::string> {
        if (field.is_null)
            return std::nullopt;
        const unsigned char* bytes = mdb->pg_buf + field.start;
        const MdbColumn* col = Column(table.get(), unsigned(column));
        if (col->col_type == MDB_TEXT && !jet3)
            return JetTextToUtf8(bytes, std::size_t(field.siz));
        // Jet 3 text is in the file's code page, which the library converts
        // without loss; memo columns it reads from their own pages.
        char* converted = mdb_col_to_string(mdb.get(), mdb->pg_buf, field.start, col->col_type, field.siz);
        std::string value = converted ? converted : "";
        g_free(converted);
        return value;
    };

    JetTableInfo result;
    std::array<MdbField, MDB_MAX_COLS> fields{};
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        // The row just fetched is still on the current page: take its fields'
        // bytes from there, rather than through the library's text conversion.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb.get(), int(table->cur_row) - 1, &start, &size) != 0)
            throw JetError("a row of tblContacts cannot be read: the file is damaged");
        const int count = mdb_crack_row(table.get(), start, size, fields.data());
        const MdbField* found[3] = {};
        for (int i = 0; i < count; ++i) {
            const int column = fields[std::size_t(i)].colnum;
            if (column == idColumn)
                found[0] = &fields[std::size_t(i)];
            else if (column == nameColumn)
                found[1] = &fields[std::size_t(i)];
            else if (column == numberColumn)
                found[2] = &fields[std::size_t(i)];
        }
        if (!found[0] || !found[1] || !found[2])
            throw JetError("a row of tblContacts lacks a column: the file is damaged");
        if (found[0]->is_null)
            throw JetError("a contact without IDNo: the file is damaged");
        JetContact contact;
        contact.IDNo = ReadId(Column(table.get(), unsigned(idColumn)), mdb->pg_buf + found[0]->start, found[0]->siz);
        contact.ConName = text(nameColumn, *found[1]);
        contact.ContactNo = text(numberColumn, *found[2]);
        result.highestId = result.rows == 0 ? contact.IDNo : std::max(result.highestId, contact.IDNo);
        ++result.rows;
        onRow(contact);
    }

    // A Jet 4 table definition page keeps the last AutoNumber given at byte 20.
    if (!jet3 && mdb_read_pg(mdb.get(), entry->table_pg) == mdb->fmt->pg_size)
        result.counter = std::int64_t(std::uint32_t(mdb_pg_get_int32(mdb.get(), 20)));
    return result;
}
