// The connection to the server and its exchange: connecting with the
// settings checked, the limits each command begins with, the wait for an
// answer, and connecting again (on a command's behalf, or in the background).
#include "ServerConnection.h"

#include "DatabaseError.h"
#include "ServerSettings.h"

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kConnectionFailure = ServerConnection::kConnectionFailure;
// On top of the program's statement limit, the time its answer may take to arrive.
constexpr std::chrono::milliseconds kAnswerMargin{2000};

// A text of the server's or libpq's, without its line end, checked before it is shown.
std::string Trimmed(const char* text)
{
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return CheckedServerText(std::move(s));
}

using Result = ServerResult;

// A connection pooler (pgbouncer) refuses a start-up parameter it does not
// know; it says only "unsupported startup parameter: NAME".
std::string PoolerAdvice(const std::string& reason, std::string_view what)
{
    const std::string_view marker = "unsupported startup parameter: ";
    const std::size_t at = reason.find(marker);
    if (at == std::string::npos)
        return {};
    std::string name = reason.substr(at + marker.size());
    name = name.substr(0, name.find_first_of(" \n"));
    return "\n(A connection pooler between the program and the server, such as pgbouncer, does not take the "
           "start-up parameter "
        + name + " that " + std::string(what)
        + " asks for. The program sets its own limits in each command and needs no start-up options: remove " + name
        + " from " + std::string(what) + ", or have the pooler's administrator add " + name
        + " to ignore_startup_parameters in pgbouncer.ini)";
}

bool MentionsEncryption(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text.find("ssl") != std::string::npos || text.find("certificate") != std::string::npos;
}
} // namespace

void PgConnectionCloser::operator()(pg_conn* connection) const
{
    PQfinish(connection);
}

void ServerResultClearer::operator()(pg_result* result) const
{
    PQclear(result);
}

std::string ServerLocation(pg_conn* connection)
{
    const char* host = PQhost(connection);
    const char* port = PQport(connection);
    const char* db = PQdb(connection);
    return std::string("the server ") + (host ? host : "?") + ":" + (port ? port : "?") + ", database "
        + (db ? db : "?");
}

PgConnection OpenServerConnection(const std::string& connection, std::string_view what, ServerSettings* read)
{
    const ServerSettings settings = CheckServerSettings(connection, what);
    if (read)
        *read = settings;
    const bool defaultEncryption = settings.defaultEncryption;
    // A server that never answers would otherwise hold start-up (no window
    // yet) for as long as the system waits on a connection, minutes. Ten
    // seconds unless the string, its service or PGCONNECT_TIMEOUT says otherwise.
    std::string timeout = settings.connectTimeout;
    if (timeout.empty())
        timeout = "10";

    // Keys before dbname are defaults the string may override; those after
    // it are the program's own.
    std::vector<const char*> keys = {"connect_timeout",     "keepalives",       "keepalives_idle",
                                     "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
    std::vector<const char*> values = {timeout.c_str(), "1", "10", "5", "3", "20000"};
    if (defaultEncryption) {
        keys.push_back("sslmode");
        values.push_back("verify-full");
    }
    // No start-up options of the program's own: a pooler may refuse them
    // (pgbouncer does, unless told to ignore them) or drop them.
    keys.insert(keys.end(), {"dbname", "client_encoding", nullptr});
    values.insert(values.end(), {connection.c_str(), "UTF8", nullptr});

    PgConnection server(PQconnectdbParams(keys.data(), values.data(), 1));
    if (!server)
        throw DatabaseError(kConnectionFailure, "out of memory while connecting to the server");
    const std::string location = ServerLocation(server.get());
    if (PQstatus(server.get()) != CONNECTION_OK) {
        std::string reason = Trimmed(PQerrorMessage(server.get()));
        if (defaultEncryption && MentionsEncryption(reason))
            reason += "\n(Over the network the program connects only with encryption and a checked server "
                      "certificate, sslmode=verify-full: put the certificate of the authority that signed the "
                      "server's certificate in ~/.postgresql/root.crt, or choose another sslmode, knowing what it "
                      "gives up, in "
                + std::string(what) + ")";
        reason += PoolerAdvice(reason, what);
        throw DatabaseError(kConnectionFailure, "cannot connect to " + location + ": " + reason);
    }
    // The options may have named another encoding; the program's text is UTF-8.
    const char* encoding = PQparameterStatus(server.get(), "client_encoding");
    if ((!encoding || std::string_view(encoding) != "UTF8") && PQsetClientEncoding(server.get(), "UTF8") != 0)
        throw DatabaseError(kConnectionFailure,
                            location + " does not take text in UTF-8: " + Trimmed(PQerrorMessage(server.get())));
    return server;
}

void ServerConnection::Parameters::add(std::optional<std::string_view> value)
{
    // The server's text ends at a NUL, so the rest would be lost unseen.
    if (value && value->find('\0') != std::string_view::npos)
        throw DatabaseError("22021",
                            "a name or number holding a NUL character (U+0000) cannot be stored on the "
                            "server, which would cut it off there; nothing was saved");
    texts.emplace_back(value.value_or(std::string_view()));
    present.push_back(value.has_value());
}

ServerConnection::ServerConnection(const std::string& connection)
    : m_pg(OpenServerConnection(connection, "the SERVER setting", &m_settings))
{
    m_begin = "BEGIN; " + SetLimitsSql(m_settings);
    m_beginRepeatable = "BEGIN ISOLATION LEVEL REPEATABLE READ; " + SetLimitsSql(m_settings);
    m_location = ServerLocation(m_pg.get());
    // A server ending the session while no statement runs says why in a
    // message that libpq hands over as a notice.
    PQsetNoticeReceiver(
        m_pg.get(),
        [](void* self, const PGresult* notice) {
            const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
            if (severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC"))
                static_cast<ServerConnection*>(self)->m_lost = true;
            else
                std::fputs((Trimmed(PQresultErrorMessage(notice)) + "\n").c_str(), stderr);
        },
        this);
    Connected();
}

ServerConnection::~ServerConnection() = default;

bool ServerConnection::isOpen() const
{
    return m_pg && PQstatus(m_pg.get()) == CONNECTION_OK;
}

void ServerConnection::Connected()
{
    ++m_serial;
    m_lost = false;
    m_location = ServerLocation(m_pg.get()); // after a failover, another host
    // The program's own limit, which each command sets: never what the
    // server reports, which a pooler may report from another session.
    m_answerLimit.reset();
    if (m_settings.statementTimeout)
        m_answerLimit = *m_settings.statementTimeout + kAnswerMargin;
}

pg_conn* ServerConnection::Live(Reconnect reconnect)
{
    pg_conn* connection = m_pg.get();
    bool dead = m_lost || PQstatus(connection) != CONNECTION_OK;
    // Something to read while no statement runs: the server closed the
    // connection (an idle-session limit, a restart) and said why.
    for (int reads = 0; !dead && reads < 4; ++reads) {
        pollfd socket{PQsocket(connection), POLLIN, 0};
        if (socket.fd >= 0 && poll(&socket, 1, 0) <= 0)
            break;
        dead = socket.fd < 0 || !PQconsumeInput(connection) || PQstatus(connection) != CONNECTION_OK || m_lost;
    }
    if (!dead && !m_reconnecting)
        return connection;
    m_lost = true;
    if (reconnect == Reconnect::Never)
        throw DatabaseError(kConnectionFailure, "the connection to " + m_location + " was lost; nothing was changed");
    // A command waits for its connection; one made in the background is begun anew.
    m_reconnecting = false;
    PQreset(connection);
    if (PQstatus(connection) != CONNECTION_OK)
        throw DatabaseError(kConnectionFailure,
                            "cannot reach " + m_location + ": " + Trimmed(PQerrorMessage(connection)));
    const char* encoding = PQparameterStatus(connection, "client_encoding");
    if ((!encoding || std::string_view(encoding) != "UTF8") && PQsetClientEncoding(connection, "UTF8") != 0)
        throw DatabaseError(kConnectionFailure, m_location + " does not take text in UTF-8");
    Connected();
    return connection;
}

bool ServerConnection::ReconnectInBackground()
{
    pg_conn* connection = m_pg.get();
    using Clock = std::chrono::steady_clock;
    if (!m_reconnecting) {
        if (PQresetStart(connection) != 1)
            return false; // tried again at the next look
        m_reconnecting = true;
        m_reconnectSince = Clock::now();
        m_reconnectWaitsToRead = false; // as libpq asks before its first step
    }
    // libpq's own connect_timeout holds only while it waits itself.
    const long long seconds = std::atoll(m_settings.connectTimeout.empty() ? "10" : m_settings.connectTimeout.c_str());
    for (;;) {
        pollfd socket{PQsocket(connection), short(m_reconnectWaitsToRead ? POLLIN : POLLOUT), 0};
        if (socket.fd < 0 || poll(&socket, 1, 0) <= 0) {
            if (socket.fd < 0 || Clock::now() - m_reconnectSince > std::chrono::seconds(std::max(2LL, seconds)))
                m_reconnecting = false; // begun anew at the next look
            return false;
        }
        switch (PQresetPoll(connection)) {
        case PGRES_POLLING_READING:
            m_reconnectWaitsToRead = true;
            continue;
        case PGRES_POLLING_WRITING:
            m_reconnectWaitsToRead = false;
            continue;
        case PGRES_POLLING_OK: {
            m_reconnecting = false;
            const char* encoding = PQparameterStatus(connection, "client_encoding");
            if (!encoding || std::string_view(encoding) != "UTF8") {
                m_lost = true; // a command connects again itself, and says why
                return false;
            }
            Connected();
            return true;
        }
        default:
            m_reconnecting = false;
            return false;
        }
    }
}

ServerResult ServerConnection::Exchange(pg_conn* connection, const char* sql, const Parameters& parameters, bool& sent,
                                        const RowHandler* onRow)
{
    std::vector<const char*> values;
    for (std::size_t i = 0; i < parameters.texts.size(); ++i)
        values.push_back(parameters.present[i] ? parameters.texts[i].c_str() : nullptr);
    // Without parameters, as one simple query: BEGIN and the limits go in one exchange.
    sent = (values.empty() && !onRow)
        ? PQsendQuery(connection, sql) == 1
        : PQsendQueryParams(connection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0) == 1;
    if (!sent)
        return {};
    if (onRow)
        PQsetSingleRowMode(connection);
    using Clock = std::chrono::steady_clock;
    // The answer is awaited here rather than in libpq, which would wait as
    // long as the link stays up, answer or not. The server itself ends a
    // statement at its limit, so what arrives later than that is not coming.
    const auto deadlineFromNow
        = [this] { return m_answerLimit ? std::optional(Clock::now() + *m_answerLimit) : std::nullopt; };
    std::optional<Clock::time_point> deadline = deadlineFromNow();
    const auto awaitAnswer = [&] {
        while (PQisBusy(connection)) {
            int wait = -1;
            if (deadline)
                wait = int(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count()));
            pollfd socket{PQsocket(connection), POLLIN, 0};
            const int ready = poll(&socket, 1, wait);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                m_lost = true;
                m_stalled = true;
                throw DatabaseError(
                    kConnectionFailure,
                    "no answer from " + m_location + " within "
                        + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*m_answerLimit).count())
                        + " seconds; the connection was given up");
            }
            if (ready < 0 || !PQconsumeInput(connection))
                return; // PQgetResult reports the broken connection
        }
    };
    Result kept;
    for (;;) {
        awaitAnswer();
        Result result(PQgetResult(connection));
        if (!result)
            break;
        if (PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) {
            try {
                (*onRow)(result.get());
            } catch (...) {
                // The rest of the rows are still on their way; this
                // connection is given up rather than read to the end.
                m_lost = true;
                throw;
            }
            deadline = deadlineFromNow();
            continue;
        }
        if (!kept || PQresultStatus(result.get()) == PGRES_FATAL_ERROR)
            kept = std::move(result);
    }
    return kept;
}

ServerResult ServerConnection::Run(const char* sql, const Parameters& parameters, Reconnect reconnect,
                                   const RowHandler* onRow)
{
    m_stalled = false;
    for (int attempt = 0;; ++attempt) {
        pg_conn* connection = Live(reconnect);
        bool sent = false;
        Result result = Exchange(connection, sql, parameters, sent, onRow);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (sent && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK))
            return result;
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = result ? PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        // No SQLSTATE: libpq's own failure, which here means the connection
        // broke, though libpq may not have marked it so.
        if (!state || PQstatus(connection) != CONNECTION_OK)
            m_lost = true;
        // A statement that never left, or that the server refused because it
        // had just ended the idle session: it never ran, so it runs again on
        // a new connection, once.
        const bool neverRan = !sent || (state && std::string_view(state) == "57P05");
        if (neverRan && reconnect == Reconnect::Allowed && attempt == 0) {
            m_lost = true;
            continue;
        }
        throw DatabaseError(state ? state : kConnectionFailure,
                            Trimmed(primary ? primary : PQerrorMessage(connection)));
    }
}

void ServerConnection::Begin(Snapshot snapshot)
{
    Run((snapshot == Snapshot::Repeatable ? m_beginRepeatable : m_begin).c_str());
}

ServerResult ServerConnection::RunCommand(const char* sql, const Parameters& parameters, const RowHandler* onRow,
                                          const std::function<void()>& beforeCommit)
{
    Begin();
    try {
        Result result = Run(sql, parameters, Reconnect::Never, onRow);
        if (beforeCommit)
            beforeCommit();
        Run("COMMIT", {}, Reconnect::Never);
        return result;
    } catch (const DatabaseError&) {
        RollBackQuietly();
        throw;
    }
}

void ServerConnection::RollBackQuietly()
{
    pg_conn* connection = m_pg.get();
    if (m_lost || PQstatus(connection) != CONNECTION_OK || PQtransactionStatus(connection) == PQTRANS_IDLE)
        return;
    bool sent = false;
    try {
        Exchange(connection, "ROLLBACK", {}, sent);
    } catch (const DatabaseError&) {
        // The connection is marked lost; the next command makes a new one.
    }
}
