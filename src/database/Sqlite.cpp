#include "Sqlite.h"

#include <sqlite3.h>

#include <cstring>

void Connection::Closer::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

void Connection::open(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "the file name contains a NUL character");
    m_db.reset();
    sqlite3* db = nullptr;
    // A connection is used by one thread at a time, so the engine need not
    // lock it on every call; reading a large table spends much of its time there.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, Closer> owner(db);
    if (rc != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // The engine's text for a file it cannot open is the same whatever the
        // reason; the system's own reason tells the user what to fix.
        if (const int reason = db ? sqlite3_system_errno(db) : 0; reason != 0)
            text += std::string(" (") + std::strerror(reason) + ")";
        throw DatabaseError(rc & 0xff, db ? sqlite3_extended_errcode(db) : rc, text);
    }
    sqlite3_extended_result_codes(db, 1);
    m_db = std::move(owner);
}

sqlite3* Connection::handle() const
{
    if (!m_db)
        throw DatabaseError(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "the contact database is not open");
    return m_db.get();
}

void Connection::setBusyTimeout(int milliseconds)
{
    if (const int rc = sqlite3_busy_timeout(handle(), milliseconds); rc != SQLITE_OK)
        raise(rc);
}

void Connection::execute(const char* sql) const
{
    if (const int rc = sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        raise(rc);
}

std::int64_t Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(handle());
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(handle());
}

void Connection::raise(int resultCode) const
{
    sqlite3* db = handle();
    throw DatabaseError(resultCode & 0xff, sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

Statement::Statement(const Connection& connection, std::string_view sql) : m_connection(connection)
{
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), int(sql.size()), &statement, nullptr);
    m_statement.reset(statement);
    if (rc != SQLITE_OK)
        connection.raise(rc);
}

void Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT: the engine copies the text, so the caller's buffer may go away.
    if (const int rc
        = sqlite3_bind_text64(m_statement.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        m_connection.raise(rc);
}

void Statement::bind(int index, double value)
{
    if (const int rc = sqlite3_bind_double(m_statement.get(), index, value); rc != SQLITE_OK)
        m_connection.raise(rc);
}

void Statement::bindBlob(int index, std::string_view bytes)
{
    if (const int rc = sqlite3_bind_blob64(m_statement.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        m_connection.raise(rc);
}

void Statement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_statement.get(), index); rc != SQLITE_OK)
        m_connection.raise(rc);
}

void Statement::bind(int index, std::int64_t value)
{
    if (const int rc = sqlite3_bind_int64(m_statement.get(), index, value); rc != SQLITE_OK)
        m_connection.raise(rc);
}

void Statement::run()
{
    while (step()) {}
}

void Statement::reset()
{
    // The result of the last step was checked there already.
    sqlite3_reset(m_statement.get());
    sqlite3_clear_bindings(m_statement.get());
}

Transaction::Transaction(Connection& connection) : m_connection(connection)
{
    connection.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // A failed rollback leaves nothing to undo: the engine has rolled back already.
    if (m_open)
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_connection.execute("COMMIT");
    m_open = false;
}
