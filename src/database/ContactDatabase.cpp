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

void ContactDatabase::openFile(const std::string& path)
{
    try {
        Connection connection;
        connection.open(path);
        connection.setBusyTimeout(kBusyTimeoutMs);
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
        cnContacts = std::move(connection);
        m_versionRead.reset(); // the count belongs to the connection it was read on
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

void ContactDatabase::ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow)
{
    const Connection& connection = Current();
    // Taken before the rows: a commit in between then costs one more read,
    // never a missed one.
    const std::int64_t version = DataVersion();
    {
        Statement rsContacts(connection, "SELECT IDNo, ConName, ContactNo FROM tblContacts");
        IdReader id;
        while (rsContacts.step()) {
            id.read(rsContacts, 0);
            onRow({id.text, rsContacts.columnText(1), rsContacts.columnText(2), id.kind});
        }
    }
    // The caller keeps its own copy of the rows; the engine's cached copy of
    // the whole table would only double what a large list holds.
    connection.releaseCache();
    m_versionRead = version;
}

std::int64_t ContactDatabase::DataVersion() const
{
    Statement version(cnContacts, "PRAGMA data_version");
    return version.step() ? version.columnInt64(0) : 0;
}

bool ContactDatabase::ChangedElsewhere()
{
    if (!cnContacts.isOpen() || !m_versionRead)
        return true;
    struct stat now {};
    if (::stat(m_path.c_str(), &now) != 0 || now.st_dev != m_device || now.st_ino != m_inode)
        return true;
    try {
        return DataVersion() != *m_versionRead;
    } catch (const DatabaseError&) {
        return true;
    }
}

ContactId ContactDatabase::InsertContact(std::string_view name, std::string_view number)
{
    return OnCurrentFile([&](Connection& connection) {
        // RETURNING gives the IDNo as stored, whatever the column is.
        Statement insert(connection, "INSERT INTO tblContacts (ConName, ContactNo) VALUES (?1, ?2) RETURNING IDNo");
        insert.bind(1, name);
        insert.bind(2, number);
        IdReader id;
        if (insert.step())
            id.read(insert, 0);
        ContactId given{id.kind, std::string(id.text)};
        insert.run();
        return given;
    });
}

EditResult ContactDatabase::UpdateContact(const ContactId& id, const StoredText& shown,
                                          std::optional<std::string_view> name, std::optional<std::string_view> number)
{
    return OnCurrentFile([&](Connection& connection) {
        Transaction transaction(connection);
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
                         "ELSE ifnull(CAST(ContactNo AS TEXT), '') = ?5 END)");
        BindOptional(update, 1, name);
        BindOptional(update, 2, number);
        BindId(update, 3, id);
        update.bind(4, std::string_view(shown.name));
        update.bind(5, std::string_view(shown.number));
        update.run();
        if (connection.changes() == 1) {
            transaction.commit();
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

void ContactDatabase::DeleteContact(const ContactId& id)
{
    OnCurrentFile([&](Connection& connection) {
        Transaction transaction(connection);
        Statement remove(connection, "DELETE FROM tblContacts WHERE IDNo = ?1");
        BindId(remove, 1, id);
        remove.run();
        RequireOneRow(connection.changes());
        transaction.commit();
    });
}

void ContactDatabase::DeleteAllContacts()
{
    OnCurrentFile([](Connection& connection) { connection.execute("DELETE FROM tblContacts"); });
}
