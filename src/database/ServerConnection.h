#pragma once

#include "ServerSettings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

struct PgConnectionCloser {
    void operator()(pg_conn* connection) const;
};
// One libpq connection, finished on every path.
using PgConnection = std::unique_ptr<pg_conn, PgConnectionCloser>;
struct ServerResultClearer {
    void operator()(pg_result* result) const;
};
// One answer of the server's, cleared on every path.
using ServerResult = std::unique_ptr<pg_result, ServerResultClearer>;

// Opens a connection to a PostgreSQL server as the program always does: the
// text is UTF-8 whatever the server or the environment say, no start-up
// options but the string's own (the limits are set in each command, see
// ServerSettings), a link that stalls is noticed by TCP
// keepalives, and a server reached over the network is asked for an encrypted
// connection whose certificate is checked (sslmode=verify-full) unless the
// string, PGSSLMODE or a service names a mode. `what` names the connection
// string in messages ("the SERVER setting"); it is never shown itself, since
// it may hold what must not be shown. Throws DatabaseError.
// read, where given, gets the settings as the program reads them.
PgConnection OpenServerConnection(const std::string& connection, std::string_view what, ServerSettings* read = nullptr);

// Where a connection went, as libpq resolved it: host (or socket folder), port, database.
std::string ServerLocation(pg_conn* connection);

// The program's connection to its server and the exchange on it: each
// command in a transaction of its own that begins with the program's limits
// (SET LOCAL), the wait for an answer bounded by those limits, and the
// connection made again where it was lost, on a command's behalf or step by
// step in the background. Each connection made gets the next serial number,
// so that what was found on one is not taken for true on the next.
class ServerConnection {
public:
    // 08006, connection_failure: what the user sees when the server is out of reach.
    static constexpr const char* kConnectionFailure = "08006";

    // Text parameters of a statement; a missing one is sent as Null.
    struct Parameters {
        std::vector<std::string> texts;
        std::vector<bool> present;
        // Throws DatabaseError for a text the server would cut short.
        void add(std::optional<std::string_view> value);
    };
    // Whether a statement may find the connection dead and make it again:
    // not inside a transaction, whose earlier statements died with it.
    enum class Reconnect { Allowed, Never };
    // How a transaction begun by Begin sees the others' writes.
    enum class Snapshot { PerStatement, Repeatable };
    // Called with each row of a statement read row by row.
    using RowHandler = std::function<void(const pg_result* row)>;

    // Connects with a libpq connection string (the SERVER setting), its
    // settings checked first; throws DatabaseError naming the server.
    explicit ServerConnection(const std::string& connection);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    bool isOpen() const;
    // The libpq connection of now, for what the store reads of it itself
    // (notifications, the server process); it may be made again under it.
    pg_conn* handle() const { return m_pg.get(); }
    // Where the connection of now went (after a failover, another host).
    const std::string& location() const { return m_location; }
    int serial() const { return m_serial; }
    // A statement failed on the connection itself, or the server closed it.
    bool lost() const { return m_lost; }
    void MarkLost() { m_lost = true; }
    // The last statement's answer did not come in time.
    bool stalled() const { return m_stalled; }
    // A connection is being made again in the background.
    bool reconnecting() const { return m_reconnecting; }

    // The connection, made again where it was lost or the server closed it.
    pg_conn* Live(Reconnect reconnect);
    // Takes the next steps of making the connection again without waiting;
    // true once it is made.
    bool ReconnectInBackground();

    // Runs one statement. With onRow, the rows go to it one at a time as
    // they arrive, and the result holds none.
    ServerResult Run(const char* sql, const Parameters& parameters = {}, Reconnect reconnect = Reconnect::Allowed,
                     const RowHandler* onRow = nullptr);
    // BEGIN and the program's limits, as one simple query; a connection
    // found dead is made again first.
    void Begin(Snapshot snapshot = Snapshot::PerStatement);
    // Runs one statement in a transaction of its own (Begin); a connection
    // found dead before it began is made again. beforeCommit, where given,
    // runs in the transaction after the statement.
    ServerResult RunCommand(const char* sql, const Parameters& parameters = {}, const RowHandler* onRow = nullptr,
                            const std::function<void()>& beforeCommit = {});
    void RollBackQuietly();

private:
    void Connected();
    // Sends one statement and waits for its answer, as long as the server
    // keeps answering within its own limits; nothing when it could not be sent.
    ServerResult Exchange(pg_conn* connection, const char* sql, const Parameters& parameters, bool& sent,
                          const RowHandler* onRow = nullptr);

    ServerSettings m_settings;
    std::string m_begin;           // BEGIN and the limits, as one simple query
    std::string m_beginRepeatable; // the same, for a read in one snapshot
    std::string m_location;
    PgConnection m_pg;
    bool m_lost = false;
    bool m_stalled = false;
    // A server process id may be given again to the process of a later
    // connection; this number is not.
    int m_serial = 0;
    bool m_reconnecting = false;
    bool m_reconnectWaitsToRead = false;
    std::chrono::steady_clock::time_point m_reconnectSince;
    // How long the program waits for an answer that does not come: the
    // server's statement limit and a margin, since the server itself answers
    // within that; none when the server has no limit.
    std::optional<std::chrono::milliseconds> m_answerLimit;
};
