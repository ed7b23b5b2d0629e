#include "NewDatabase.h"

#include "ContactSchema.h"
#include "DatabaseError.h"
#include "ServerContacts.h"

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
    const std::string failure = WriteContactSchema(path);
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

std::string CreateServerContactTable(const std::string& connection)
{
    try {
        RefusePasswordIn(connection);
    } catch (const DatabaseError& error) {
        return error.what();
    }
    PGconn* server = PQconnectdb(connection.c_str());
    std::string failure;
    if (PQstatus(server) != CONNECTION_OK) {
        failure = std::string("cannot connect: ") + PQerrorMessage(server);
    } else {
        // The same table as in a contact file, with the server's own kind of
        // counter: ids given once are never given again.
        PGresult* result = PQexec(server, "CREATE TABLE tblContacts ("
                                          "IDNo bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                                          "ConName text, ContactNo text)");
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            failure = state && std::string_view(state) == "42P07"
                ? std::string("the database ") + PQdb(server) + " has a table tblContacts already; nothing was changed"
                : std::string(PQresultErrorMessage(result));
        }
        PQclear(result);
    }
    PQfinish(server);
    while (!failure.empty() && failure.back() == '\n')
        failure.pop_back();
    return failure;
}
