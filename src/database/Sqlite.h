#pragma once

// A thin owner of SQLite handles: every result code is checked, and every
// failure becomes a DatabaseError carrying the engine's codes and text.

#include "DatabaseError.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class Connection {
public:
    // Opens an existing file for reading and writing; never creates one. The
    // connection must not be used by two threads at the same time.
    void open(const std::string& path);
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const;

    void setBusyTimeout(int milliseconds);
    void execute(const char* sql) const;
    std::int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // Throws the error the engine holds for this connection after a failed call.
    [[noreturn]] void raise(int resultCode) const;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> m_db;
};

// A write transaction, begun at once with the write lock taken; it rolls
// back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    bool m_open = true;
};

class Statement {
public:
    Statement(const Connection& connection, std::string_view sql);

    void bind(int index, std::string_view text);
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bindBlob(int index, std::string_view bytes);
    void bindNull(int index);

    // Advances to the next row; false once the statement is done. Inline,
    // with the column reads below: a list of a million rows calls them five
    // million times.
    bool step()
    {
        const int rc = sqlite3_step(m_statement.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        m_connection.raise(rc);
    }
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again, with new values bound.
    void reset();

    int columnType(int column) const { return sqlite3_column_type(m_statement.get(), column); }
    std::int64_t columnInt64(int column) const { return sqlite3_column_int64(m_statement.get(), column); }
    double columnDouble(int column) const { return sqlite3_column_double(m_statement.get(), column); }
    // Valid until the next step; a Null reads as an empty text.
    std::string_view columnText(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
        if (!text)
            return {};
        return {text, size_t(sqlite3_column_bytes(m_statement.get(), column))};
    }

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    const Connection& m_connection;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};
