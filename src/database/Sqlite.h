#pragma once

// A thin owner of SQLite handles: every result code is checked, and every
// failure becomes a DatabaseError carrying the engine's codes and text.

#include "DatabaseError.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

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
    // Gives back the pages the engine keeps cached for this connection, when
    // they take more than keepBytes.
    void releaseCache(std::int64_t keepBytes = 0) const;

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

    // Advances to the next row; false once the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again, with new values bound.
    void reset();

    int columnType(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    // Valid until the next step; a Null reads as an empty text.
    std::string_view columnText(int column) const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    const Connection& m_connection;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_statement;
};
