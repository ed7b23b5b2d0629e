#include "ContactDatabase.h"
#include "modMain.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// The id in column 0 of a statement's row, as text that converts back exactly.
struct IdReader {
    char buffer[32];
    ContactId::Kind kind = ContactId::Kind::Null;
    std::string_view text;

    void read(const Statement& statement, int column)
    {
        switch (statement.columnType(column)) {
        case SQLITE_INTEGER: {
            // Formatting the id ourselves spares the engine a conversion per row.
            kind = ContactId::Kind::Integer;
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, statement.columnInt64(column)).ptr;
            text = std::string_view(buffer, size_t(end - buffer));
            break;
        }
        case SQLITE_FLOAT: {
            // The shortest text that reads back as the same double.
            kind = ContactId::Kind::Real;
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, statement.columnDouble(column)).ptr;
            text = std::string_view(buffer, size_t(end - buffer));
            break;
        }
        case SQLITE_TEXT:
            kind = ContactId::Kind::Text;
            text = statement.columnText(column);
            break;
        case SQLITE_BLOB:
            kind = ContactId::Kind::Blob;
            text = statement.columnText(column);
            break;
        default:
            kind = ContactId::Kind::Null;
            text = {};
        }
    }
};

void BindId(Statement& statement, int index, const ContactId& id)
{
    const char* const first = id.value.data();
    const char* const last = first + id.value.size();
    switch (id.kind) {
    case ContactId::Kind::Integer: {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ptr != last)
            throw DatabaseError(SQLITE_MISMATCH, SQLITE_MISMATCH, "the IDNo '" + id.value + "' is not a whole number");
        statement.bind(index, value);
        break;
    }
    case ContactId::Kind::Real: {
        double value = 0;
        if (std::from_chars(first, last, value).ptr != last)
            throw DatabaseError(SQLITE_MISMATCH, SQLITE_MISMATCH, "the IDNo '" + id.value + "' is not a number");
        statement.bind(index, value);
        break;
    }
    case ContactId::Kind::Text:
        statement.bind(index, std::string_view(id.value));
        break;
    case ContactId::Kind::Blob:
        statement.bindBlob(index, id.value);
        break;
    case ContactId::Kind::Null:
        throw DatabaseError(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT,
                            "this contact has no IDNo in the contact file, so it cannot be told apart from the "
                            "others; nothing was changed");
    }
}

void BindOptional(Statement& statement, int index, std::optional<std::string_view> text)
{
    if (text)
        statement.bind(index, *text);
    else
        statement.bindNull(index);
}

// Several rows answer to one id only in files written by other programs; a
// change meant for one contact must not reach the others.
void RequireOneRow(std::int64_t changed)
{
    if (changed > 1)
        throw DatabaseError(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT,
                            std::to_string(changed)
                                + " contacts have this IDNo in the contact file, so it cannot "
                                  "tell them apart; nothing was changed");
}

// Makes a statement kept for reuse ready again when its use ends, however it
// ends, so that it never holds the file's read lock in between.
struct ResetAfterUse {
    Statement& statement;
    ~ResetAfterUse() { statement.reset(); }
};

DatabaseError Named(const DatabaseError& error, const std::string& file)
{
    // A NUL in the name (from the settings) would end the message there, and
    // with it the reason; it is written as \0.
    std::string shown;
    for (const char c : file)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return DatabaseError(error.code(), error.extendedCode(), shown + ": " + error.what());
}

} // namespace

std::string DataSourcePath(const std::string& settingsDirectory, const std::string& databaseName)
{
    std::string name = databaseName;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.starts_with('/'))
        return name;
    return settingsDirectory + "/" + name;
}

bool LooksLikeJetFile(const std::string& path)
{
    char head[19] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(head, sizeof head))
        return false;
    const std::string_view text(head, sizeof head);
    return text.substr(0, 4) == std::string_view("\0\1\0\0", 4)
        && (text.substr(4) == "Standard Jet DB" || text.substr(4) == "Standard ACE DB");
}

namespace {
// The engine's cache of pages, in KiB: the whole file while it is small
// (up to the engine's own 2 MiB), so that every read after the first is
// served from memory; else 256 KiB, where the b-tree's inner pages stay.
// The list keeps its own copy of the rows, and a cache the size of a large
// table would only double what the rows take.
long CacheKiB(off_t fileBytes)
{
    constexpr long kSmall = 256, kWhole = 2048;
    const long fileKiB = long(fileBytes / 1024) + 64; // and room to grow
    return fileKiB <= kWhole ? std::max(kSmall, fileKiB) : kSmall;
}
} // namespace

void ContactDatabase::openFile(const std::string& path)
{
    try {
        Connection connection;
        connection.open(path);
        connection.setBusyTimeout(kBusyTimeoutMs);
        if (m_givenUp)
            sqlite3_busy_handler(connection.handle(), &ContactDatabase::WaitUnlessGivenUp, this);
        // A committed contact must survive a crash of the program or of the machine.
        connection.execute("PRAGMA synchronous = FULL");
        // Reading the schema makes a file of another kind, or a damaged one, fail here
        // rather than at the first list fill.
        connection.execute("SELECT count(*) FROM sqlite_schema");
        Statement pages(connection, "PRAGMA page_count");
        if (!pages.step() || pages.columnInt64(0) == 0)
            throw DatabaseError(SQLITE_NOTADB, SQLITE_NOTADB, "the file is empty, not a contact database");
        struct stat opened {};
        if (::stat(path.c_str(), &opened) != 0)
            throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, std::strerror(errno));
        connection.execute(("PRAGMA cache_size = -" + std::to_string(CacheKiB(opened.st_size))).c_str());
        // The statements and the version read belong to the connection replaced.
        m_select.reset();
        m_dataVersion.reset();
        m_readVersion.reset();
        m_mainSchema.reset();
        m_tempSchema.reset();
        m_plainFor.reset();
        cnContacts = std::move(connection);
        m_path = path;
        m_device = opened.st_dev;
        m_inode = opened.st_ino;
    } catch (const DatabaseError& error) {
        // The new file goes beside the settings the program reads, so that
        // --settings points those at it, wherever they are kept.
        if (error.code() == SQLITE_NOTADB && LooksLikeJetFile(path))
            throw DatabaseError(error.code(), error.extendedCode(),
                                path
                                    + " is an Access (.mdb) contact file; bring it over to a new contact file with: "
                                      "morlidan-migrate --settings '"
                                    + path + "' '" + (SettingsFile().parent_path() / "NEW.db").string() + "'");
        throw Named(error, path);
    }
}

Connection& ContactDatabase::Current()
{
    if (!cnContacts.isOpen())
        throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "the contact database is not open");
    struct stat now {};
    if (::stat(m_path.c_str(), &now) != 0) {
        if (errno == ENOENT)
            throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN,
                                "the contact file " + m_path + " is gone (moved, renamed or deleted)");
        // Anything else (a folder made unreadable, say) the engine reports itself.
    } else if (now.st_dev != m_device || now.st_ino != m_inode) {
        openFile(m_path);
    }
    return cnContacts;
}

template <typename Write> auto ContactDatabase::OnCurrentFile(Write&& write)
{
    Current();
    try {
        return write(cnContacts);
    } catch (const DatabaseError& error) {
        if (error.extendedCode() != SQLITE_READONLY_DBMOVED)
            throw;
    }
    return write(Current());
}

std::int64_t ContactDatabase::DataVersion()
{
    if (!m_dataVersion)
        m_dataVersion.emplace(cnContacts, "PRAGMA data_version");
    ResetAfterUse done{*m_dataVersion};
    if (!m_dataVersion->step())
        throw DatabaseError(SQLITE_ERROR, SQLITE_ERROR, "the engine gave no data_version");
    return m_dataVersion->columnInt64(0);
}

std::size_t ContactDatabase::ReadSizeHint() const
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(m_path, error);
    return error ? 0 : std::size_t(size);
}

int ContactDatabase::WaitUnlessGivenUp(void* self, int earlierWaits)
{
    // As the engine's own lock wait, in steps, each of which may give up.
    constexpr int kStepMs = 10;
    if (static_cast<ContactDatabase*>(self)->m_givenUp() || earlierWaits * kStepMs >= kBusyTimeoutMs)
        return 0;
    sqlite3_sleep(kStepMs);
    return 1;
}

ContactStore::ReaderOpener ContactDatabase::OpensReader() const
{
    return [path = m_path](std::function<bool()> givenUp) -> std::unique_ptr<ContactStore> {
        auto reader = std::make_unique<ContactDatabase>();
        reader->m_givenUp = std::move(givenUp);
        reader->openFile(path);
        return reader;
    };
}

std::int64_t ContactDatabase::ReadMark()
{
    // A file put at the path in place of the one opened is opened here, so
    // that the mark is of the file the reader reads.
    Current();
    return DataVersion();
}

void ContactDatabase::AdoptRead(std::int64_t mark)
{
    m_lastWrite = {};
    m_readVersion = mark;
}

bool ContactDatabase::ChangedElsewhere()
{
    if (!m_readVersion || !cnContacts.isOpen())
        return true;
    try {
        // Another file put at the path is another table altogether.
        struct stat now {};
        if (::stat(m_path.c_str(), &now) != 0 || now.st_dev != m_device || now.st_ino != m_inode)
            return true;
        // Asked without waiting: another program holding the file locked is
        // in the middle of writing, and what it commits shows at the next
        // look; waiting here would stall the window once a second.
        struct Patient {
            Connection& connection;
            ~Patient()
            {
                // Only a misused handle makes the engine refuse this.
                sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
            }
        } restore{cnContacts};
        cnContacts.setBusyTimeout(0);
        return DataVersion() != *m_readVersion;
    } catch (const DatabaseError& error) {
        return error.code() != SQLITE_BUSY;
    }
}

std::int64_t ContactDatabase::SchemaVersion(std::optional<Statement>& statement, const char* pragma)
{
    if (!statement)
        statement.emplace(cnContacts, pragma);
    ResetAfterUse done{*statement};
    if (!statement->step())
        throw DatabaseError(SQLITE_ERROR, SQLITE_ERROR, "the engine gave no schema version");
    return statement->columnInt64(0);
}

bool ContactDatabase::IsPlainTable()
{
    try {
        const std::pair schema{SchemaVersion(m_mainSchema, "PRAGMA main.schema_version"),
                               SchemaVersion(m_tempSchema, "PRAGMA temp.schema_version")};
        if (m_plainFor != schema) {
            m_plain = LookUpPlainTable(cnContacts);
            m_plainFor = schema;
        }
        return m_plain;
    } catch (const DatabaseError&) {
        m_plainFor.reset();
        return false;
    }
}

bool ContactDatabase::LookUpPlainTable(const Connection& connection)
{
    try {
        Statement facts(connection,
                        "SELECT (SELECT count(*) FROM pragma_table_list('tblContacts') "
                        "        WHERE schema = 'main' AND type = 'table' AND wr = 0) = 1"
                        " AND NOT EXISTS (SELECT 1 FROM pragma_index_list('tblContacts'))"
                        " AND NOT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'trigger'"
                        "                 AND tbl_name = 'tblContacts' COLLATE NOCASE)"
                        " AND NOT EXISTS (SELECT 1 FROM sqlite_temp_schema WHERE type = 'trigger')");
        if (!facts.step() || facts.columnInt64(0) != 1)
            return false;
        // Whether IDNo is the row's own key (INTEGER PRIMARY KEY), as the engine sees it.
        Statement plan(connection, "EXPLAIN QUERY PLAN SELECT IDNo FROM tblContacts WHERE IDNo = 1");
        bool byRowKey = false;
        while (plan.step())
            byRowKey = plan.columnText(3).find("USING INTEGER PRIMARY KEY") != std::string_view::npos;
        return byRowKey;
    } catch (const DatabaseError&) {
        // Not knowing only costs a whole read of the list.
        return false;
    }
}

bool ContactDatabase::IsLastRow(const Connection& connection, const ContactId& id)
{
    try {
        Statement later(connection, "SELECT 1 FROM tblContacts WHERE IDNo > ?1 LIMIT 1");
        BindId(later, 1, id);
        return !later.step();
    } catch (const DatabaseError&) {
        return false;
    }
}

void ContactDatabase::ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow)
{
    const Connection& connection = Current();
    m_lastWrite = {};
    m_readVersion.reset(); // until this read is whole
    if (!m_select)
        m_select.emplace(connection, "SELECT IDNo, ConName, ContactNo FROM tblContacts");
    std::optional<std::int64_t> version;
    {
        Statement& rsContacts = *m_select;
        ResetAfterUse done{rsContacts};
        IdReader id;
        while (rsContacts.step()) {
            // Taken inside the read, where it is the version of exactly the
            // rows read (and costs no second lock of the file).
            if (!version)
                version = DataVersion();
            id.read(rsContacts, 0);
            onRow({id.text, rsContacts.columnText(1), rsContacts.columnText(2), id.kind});
        }
        // An empty table: the version taken now holds for the rows read
        // only while a second look still finds none.
        if (!version) {
            const std::int64_t now = DataVersion();
            rsContacts.reset();
            if (!rsContacts.step())
                version = now;
        }
    }
    m_readVersion = version;
}

ContactId ContactDatabase::InsertContact(std::string_view name, std::string_view number)
{
    m_lastWrite = {};
    return OnCurrentFile([&](Connection& connection) {
        const bool plain = IsPlainTable();
        // RETURNING gives the IDNo and the texts as stored, whatever the columns are.
        Statement insert(connection,
                         "INSERT INTO tblContacts (ConName, ContactNo) VALUES (?1, ?2) "
                         "RETURNING IDNo, ConName, ContactNo");
        insert.bind(1, name);
        insert.bind(2, number);
        IdReader id;
        RowChange change;
        if (insert.step()) {
            id.read(insert, 0);
            change.name = insert.columnText(1);
            change.number = insert.columnText(2);
        }
        ContactId given{id.kind, std::string(id.text)};
        insert.run();
        // A new key is the largest but where the largest possible one is taken already.
        if (plain && given.kind == ContactId::Kind::Integer && IsLastRow(connection, given)) {
            change.kind = RowChange::Kind::Appended;
            change.id = given;
            m_lastWrite = std::move(change);
        }
        return given;
    });
}

EditResult ContactDatabase::UpdateContact(const ContactId& id, const StoredText& shown,
                                          std::optional<std::string_view> name, std::optional<std::string_view> number)
{
    m_lastWrite = {};
    return OnCurrentFile([&](Connection& connection) {
        Transaction transaction(connection);
        const bool plain = IsPlainTable();
        // A Null parameter keeps the column's stored value, kind and bytes. The
        // row is changed only while it is the one contact with this id and
        // still holds what was shown: a value kept as a blob is compared as
        // bytes, anything else as the text it was read as.
        Statement update(connection,
                         "UPDATE tblContacts SET ConName = coalesce(?1, ConName), "
                         "ContactNo = coalesce(?2, ContactNo) WHERE IDNo = ?3 "
                         "AND (SELECT count(*) FROM tblContacts WHERE IDNo = ?3) = 1 "
                         "AND (CASE typeof(ConName) WHEN 'blob' THEN ConName = CAST(?4 AS BLOB) "
                         "ELSE ifnull(CAST(ConName AS TEXT), '') = ?4 END) "
                         "AND (CASE typeof(ContactNo) WHEN 'blob' THEN ContactNo = CAST(?5 AS BLOB) "
                         "ELSE ifnull(CAST(ContactNo AS TEXT), '') = ?5 END) "
                         "RETURNING ConName, ContactNo");
        BindOptional(update, 1, name);
        BindOptional(update, 2, number);
        BindId(update, 3, id);
        update.bind(4, std::string_view(shown.name));
        update.bind(5, std::string_view(shown.number));
        RowChange change{RowChange::Kind::Replaced, id, {}, {}};
        if (update.step()) {
            change.name = update.columnText(0);
            change.number = update.columnText(1);
            update.run();
        }
        if (connection.changes() == 1) {
            transaction.commit();
            if (plain)
                m_lastWrite = std::move(change);
            return EditResult{};
        }
        // Nothing changed: say why, from the rows as they are.
        Statement now(connection, "SELECT ConName, ContactNo FROM tblContacts WHERE IDNo = ?1");
        BindId(now, 1, id);
        EditResult found{EditResult::Outcome::DeletedMeanwhile, {}};
        std::int64_t rows = 0;
        for (; now.step(); ++rows)
            if (rows == 0)
                found = {EditResult::Outcome::ChangedMeanwhile,
                         {std::string(now.columnText(0)), std::string(now.columnText(1))}};
        RequireOneRow(rows);
        return found;
    });
}

EditResult ContactDatabase::DeleteContact(const ContactId& id, const std::optional<StoredText>& shown)
{
    m_lastWrite = {};
    return OnCurrentFile([&](Connection& connection) {
        Transaction transaction(connection);
        const bool plain = IsPlainTable();
        // Compared as UpdateContact compares it; nothing shown: whatever it holds.
        Statement remove(connection,
                         "DELETE FROM tblContacts WHERE IDNo = ?1 "
                         "AND (SELECT count(*) FROM tblContacts WHERE IDNo = ?1) = 1 AND (?2 IS NULL OR ("
                         "(CASE typeof(ConName) WHEN 'blob' THEN ConName = CAST(?2 AS BLOB) "
                         "ELSE ifnull(CAST(ConName AS TEXT), '') = ?2 END) "
                         "AND (CASE typeof(ContactNo) WHEN 'blob' THEN ContactNo = CAST(?3 AS BLOB) "
                         "ELSE ifnull(CAST(ContactNo AS TEXT), '') = ?3 END)))");
        BindId(remove, 1, id);
        if (shown) {
            remove.bind(2, std::string_view(shown->name));
            remove.bind(3, std::string_view(shown->number));
        }
        remove.run();
        RequireOneRow(connection.changes());
        if (connection.changes() == 0) {
            Statement now(connection, "SELECT ConName, ContactNo FROM tblContacts WHERE IDNo = ?1");
            BindId(now, 1, id);
            std::int64_t rows = 0;
            EditResult found{EditResult::Outcome::DeletedMeanwhile, {}};
            for (; now.step(); ++rows)
                if (rows == 0)
                    found = {EditResult::Outcome::ChangedMeanwhile,
                             {std::string(now.columnText(0)), std::string(now.columnText(1))}};
            RequireOneRow(rows);
            if (rows == 1)
                return found;
        }
        transaction.commit();
        // None left with this id either way: a list has none either, once it takes this.
        if (plain)
            m_lastWrite = {RowChange::Kind::Removed, id, {}, {}};
        return connection.changes() == 0 ? EditResult{EditResult::Outcome::DeletedMeanwhile, {}} : EditResult{};
    });
}

void ContactDatabase::DeleteAllContacts()
{
    m_lastWrite = {};
    OnCurrentFile([this](Connection& connection) {
        const bool plain = IsPlainTable();
        {
            // Every page of the table is freed and journalled at once; in the
            // list's small cache the engine writes pages out and reads them
            // back meanwhile. The larger cache is for this statement alone:
            // set back, it gives its pages back.
            Statement current(connection, "PRAGMA cache_size");
            const long long kept = current.step() ? current.columnInt64(0) : -2000;
            current.reset();
            struct CacheSetBack {
                Connection& connection;
                long long kept;
                ~CacheSetBack()
                {
                    try {
                        connection.execute(("PRAGMA cache_size = " + std::to_string(kept)).c_str());
                    } catch (const DatabaseError&) {
                        // Only the cache's size: the list reads as well with a larger one.
                    }
                }
            } setBack{connection, kept};
            connection.execute("PRAGMA cache_size = -16384");
            connection.execute("DELETE FROM tblContacts");
        }
        if (plain)
            m_lastWrite = {RowChange::Kind::Cleared, {}, {}, {}};
    });
}
