/*
 * Drives PostgreSQL servers and a pgbouncer for the tests by handing commands to shell scripts
 * named in environment variables. A TestServer or TestPooler keeps nothing but its folder:
 * commands act on that folder, and its uri and port files are read afresh whenever an address is
 * needed. SQL goes through value(), which needs the server up. A TestServer's end leaves its
 * server running, while a TestPooler's end stops its pooler.
 */
#include "TestServer.h"

#include "NewDatabase.h"
#include "TestFiles.h"

#include <libpq-fe.h>

#include <QProcess>

#include <cstdlib>
#include <stdexcept>

namespace {
// The script gets the command, then the folder, then the other arguments: {"standby", "/t/a"} with
// folder /t/b runs sh SCRIPT standby /t/b /t/a. The list must hold at least the command.
void Script(const std::filesystem::path& folder, const QStringList& arguments,
            const char* variable = "MORLIDAN_PG_SCRIPT")
{
    const char* script = std::getenv(variable);
    if (!script)
        throw std::runtime_error(std::string(variable) + " is not set");
    QProcess run;
    run.start(QStringLiteral("sh"),
              QStringList{QString::fromLocal8Bit(script)}
                  << arguments.first() << QString::fromStdString(folder.string()) << arguments.mid(1));
    // waitForFinished is false when sh cannot start or still runs after 120000 ms (two minutes),
    // so both fail like a nonzero exit.
    if (!run.waitForFinished(120000) || run.exitCode() != 0)
        throw std::runtime_error(std::string(script) + " failed: " + run.readAllStandardError().toStdString());
}
} // namespace

std::optional<TestServer> TestServer::Shared()
{
    const char* folder = std::getenv("MORLIDAN_TEST_SERVER");
    if (!folder || !std::filesystem::exists(std::filesystem::path(folder) / "uri"))
        return std::nullopt;
    return TestServer(folder);
}

TestServer TestServer::Own(const std::filesystem::path& folder)
{
    TestServer server(folder);
    server.start();
    return server;
}

TestServer TestServer::Standby(const std::filesystem::path& folder, const TestServer& primary)
{
    Script(folder, {"standby", QString::fromStdString(primary.m_folder.string())});
    return TestServer(folder);
}

void TestServer::promote() const
{
    Script(m_folder, {"promote"});
}

void TestServer::start() const
{
    Script(m_folder, {"start"});
}

void TestServer::stop(bool immediate) const
{
    Script(m_folder, immediate ? QStringList{"stop", "immediate"} : QStringList{"stop"});
}

std::string TestServer::connectionTo(const std::string& database) const
{
    std::string base = ReadFile(m_folder / "uri");
    while (!base.empty() && base.back() == '\n')
        base.pop_back();
    return base + " dbname=" + database;
}

int TestServer::port() const
{
    return std::stoi(ReadFile(m_folder / "port"));
}

void TestServer::execute(const std::string& database, const std::string& sql) const
{
    value(database, sql);
}

// Each call has a connection of its own, so a SET or a temporary table is gone by the next. Of
// several statements, only the last one's result counts.
std::string TestServer::value(const std::string& database, const std::string& sql) const
{
    PGconn* connection = PQconnectdb(connectionTo(database).c_str());
    std::string failure;
    std::string found;
    if (PQstatus(connection) != CONNECTION_OK) {
        failure = PQerrorMessage(connection);
    } else {
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            failure = PQresultErrorMessage(result);
        else if (PQntuples(result) > 0 && PQnfields(result) > 0)
            found = PQgetvalue(result, 0, 0);
        PQclear(result);
    }
    // Failures are thrown only after this, as libpq wants PQfinish even for a connection that
    // failed. found is a copy, since PQclear frees the text PQgetvalue points to.
    PQfinish(connection);
    if (!failure.empty())
        throw std::runtime_error(database + ": " + failure);
    return found;
}

// The name must be a plain lower-case one: PostgreSQL folds the unquoted name in CREATE DATABASE
// to lower case, while the connection string keeps it as written.
std::string TestServer::freshDatabase(const std::string& database) const
{
    try {
        execute("postgres", "CREATE DATABASE " + database);
    } catch (const std::runtime_error&) {
        // there already, from an earlier test
    }
    execute(database, "DROP TABLE IF EXISTS tblContacts");
    std::string connection = connectionTo(database);
    if (const std::string failure = CreateServerContactTable(connection); !failure.empty())
        throw std::runtime_error(failure);
    return connection;
}

TestPooler::TestPooler(const std::filesystem::path& folder, const std::string& mode, int targetPort,
                       const std::string& ignored)
    : m_folder(folder)
{
    // The pooler's own user (postgres, under root) goes through the test's folder.
    std::filesystem::permissions(folder.parent_path(),
                                 std::filesystem::perms::group_read | std::filesystem::perms::group_exec
                                     | std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    Script(folder,
           {"start", QString::fromStdString(mode), QString::number(targetPort), QString::fromStdString(ignored)},
           "MORLIDAN_PGBOUNCER_SCRIPT");
}

TestPooler::~TestPooler()
{
    try {
        // Script reports failure by throwing, and an exception leaving a destructor would end the
        // whole test program.
        Script(m_folder, {"stop"}, "MORLIDAN_PGBOUNCER_SCRIPT");
    } catch (const std::runtime_error&) {
        // gone already
    }
}

int TestPooler::port() const
{
    return std::stoi(ReadFile(m_folder / "port"));
}
