#pragma once

#include <stdexcept>
#include <string>

// A failed read or write of the contacts, with the place's own number for it.
class DatabaseError : public std::runtime_error {
public:
    // The file's: the engine's result codes.
    DatabaseError(int code, int extendedCode, const std::string& text)
        : std::runtime_error(text), m_code(code), m_extendedCode(extendedCode)
    {
    }
    // A server's: its five-character SQLSTATE, for example 08006.
    DatabaseError(std::string sqlState, const std::string& text)
        : std::runtime_error(text), m_sqlState(std::move(sqlState))
    {
    }
    // What belongs to no store: the contacts read do not fit where they go.
    // Numbered as the contact file numbers the same failure, so that the
    // message reads alike wherever the contacts are.
    enum class Kind { TooBig, OutOfMemory };
    DatabaseError(Kind kind, const std::string& text)
        : DatabaseError(kind == Kind::TooBig ? kTooBig : kOutOfMemory, kind == Kind::TooBig ? kTooBig : kOutOfMemory,
                        text)
    {
    }

    int code() const { return m_code; }                 // primary result code, e.g. 5 for SQLITE_BUSY
    int extendedCode() const { return m_extendedCode; } // e.g. 261 for SQLITE_BUSY_RECOVERY
    // The number the user is shown: the SQLSTATE, or the result code.
    std::string number() const { return m_sqlState.empty() ? std::to_string(m_code) : m_sqlState; }

private:
    static constexpr int kTooBig = 18, kOutOfMemory = 7; // the engine's SQLITE_TOOBIG and SQLITE_NOMEM
    int m_code = 1;
    int m_extendedCode = 1;
    std::string m_sqlState;
};
