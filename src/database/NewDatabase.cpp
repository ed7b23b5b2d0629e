#include "NewDatabase.h"

#include "ContactSchema.h"
#include "DatabaseError.h"
#include "ServerConnection.h"
#include "ServerContacts.h"
#include "ServerSettings.h"

#include <libpq-fe.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string CreateContactDatabase(const std::filesystem::path& path)
{
    // O_EXCL: an existing file, or a link planted in its place, is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return path.string() + ": " + std::strerror(errno);
    ::close(fd);
    std::string failure = WriteContactSchema(path);
    if (!failure.empty()) {
        std::error_code ignored; // the failure reported is the one above
        std::filesystem::remove(path, ignored);
    }
    return failure;
}

std::string WriteContactSchema(const std::filesystem::path& path)
{
    sqlite3* db = nullptr;
    // NOFOLLOW: the file just made is the one written, not a link put there since.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::string failure;
    if (rc == SQLITE_OK) {
        char* message = nullptr;
        rc = sqlite3_exec(db, kContactSchemaSql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            failure = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
    } else {
        failure = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    }
    if (sqlite3_close(db) != SQLITE_OK && failure.empty())
        failure = "could not close the new file";
    if (!failure.empty())
        return path.string() + ": " + failure;
    return {};
}

namespace {
// Where the name tblContacts already resolves on the role's search path, as
// schema.table; nothing when it names no table yet. A table made in the
// role's own schema would hide one further along the path, and the program
// would show an empty list.
std::string ExistingTable(PGconn* server)
{
    PGresult* result = PQexec(server,
                              "SELECT n.nspname || '.' || c.relname FROM pg_class c "
                              "JOIN pg_namespace n ON n.oid = c.relnamespace "
                              "WHERE c.oid = to_regclass('tblcontacts')");
    std::string found;
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        found = "?";
    else if (PQntuples(result) == 1)
        found = PQgetvalue(result, 0, 0);
    PQclear(result);
    return found;
}

std::string DropChangeTriggers()
{
    std::string sql;
    for (const char* name : ServerContacts::kChangeTriggerNames)
        sql += std::string("DROP TRIGGER IF EXISTS ") + name + " ON tblContacts; ";
    return sql;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return CheckedServerText(std::move(text));
}
} // namespace

std::string CreateServerContactTable(const std::string& connection)
{
    PgConnection server;
    ServerSettings settings;
    try {
        server = OpenServerConnection(connection, "the connection argument", &settings);
    } catch (const DatabaseError& error) {
        return error.what();
    }
    const std::string database = PQdb(server.get()) ? PQdb(server.get()) : "?";
    if (const std::string existing = ExistingTable(server.get()); !existing.empty())
        return existing == "?" ? "cannot look for an existing tblContacts: " + Trimmed(PQerrorMessage(server.get()))
                               : "the database " + database + " has a table tblContacts already (" + existing
                + ", found on the search path); nothing was changed";
    // The same table as in a contact file, with the server's own kind of
    // counter (ids given once are never given again), and its change trigger,
    // in the one transaction of a multi-statement query.
    PGresult* result = PQexec(server.get(),
                              ("BEGIN; " + SetLimitsSql(settings)
                               + "; CREATE TABLE tblContacts ("
                                 "IDNo bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                                 "ConName text, ContactNo text); "
                               + std::string(ServerContacts::kChangeTriggerSql) + "; COMMIT")
                                  .c_str());
    std::string failure;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        failure = state && std::string_view(state) == "42P07"
            ? "the database " + database + " has a table tblContacts already; nothing was changed"
            : Trimmed(PQresultErrorMessage(result));
    }
    PQclear(result);
    return failure;
}

std::string AddServerChangeTrigger(const std::string& connection)
{
    PgConnection server;
    ServerSettings settings;
    try {
        server = OpenServerConnection(connection, "the connection argument", &settings);
    } catch (const DatabaseError& error) {
        return error.what();
    }
    // A trigger not there yet is what this is for, not news to print.
    PQsetNoticeProcessor(
        server.get(), [](void*, const char*) {}, nullptr);
    // Made anew where it is there already; in one transaction, so a failure leaves it as it was.
    PGresult* result = PQexec(server.get(),
                              ("BEGIN; " + SetLimitsSql(settings) + "; " + DropChangeTriggers()
                               + ServerContacts::kChangeTriggerSql + "; COMMIT")
                                  .c_str());
    std::string failure;
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        failure = state && std::string_view(state) == "42P01"
            ? std::string("the database ") + (PQdb(server.get()) ? PQdb(server.get()) : "?")
                + " has no table tblContacts (morlidan-newdb --server makes it); nothing was changed"
            : Trimmed(PQresultErrorMessage(result));
    }
    PQclear(result);
    return failure;
}
