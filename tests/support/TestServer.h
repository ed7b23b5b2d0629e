#pragma once

#include <filesystem>
#include <optional>
#include <string>

// A PostgreSQL server for the tests: the suite's own (started by CTest, see
// tests/CMakeLists.txt), or one a test starts in a folder of its own, for
// stopping and starting it under the program's feet.
class TestServer {
public:
    // The suite's server; nothing when the test runs without one.
    static std::optional<TestServer> Shared();
    // Starts a server of its own in folder, which must not be in use.
    static TestServer Own(const std::filesystem::path& folder);
    // Starts a streaming standby of primary in folder (pg_basebackup -R).
    static TestServer Standby(const std::filesystem::path& folder, const TestServer& primary);

    // A connection string for database, made if missing, holding a new,
    // empty tblContacts as morlidan-newdb --server makes it.
    std::string freshDatabase(const std::string& database) const;
    std::string connectionTo(const std::string& database) const;
    // Runs SQL in database, throwing on failure.
    void execute(const std::string& database, const std::string& sql) const;
    // The first value of what SQL gives in database ("" for none or Null), throwing on failure.
    std::string value(const std::string& database, const std::string& sql) const;
    // Its TCP port on 127.0.0.1.
    int port() const;

    void start() const;
    // immediate: as the server crashing (pg_ctl stop -m immediate).
    void stop(bool immediate) const;
    // A standby becomes a primary, taking writes when this returns.
    void promote() const;

private:
    explicit TestServer(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    std::filesystem::path m_folder;
};

// A pgbouncer in front of a test server, started in a folder of its own for
// as long as it lives: pooling in mode ("session" or "transaction"), and
// ignoring the start-up parameters named in ignored (none: as it ships).
class TestPooler {
public:
    TestPooler(const std::filesystem::path& folder, const std::string& mode, int targetPort,
               const std::string& ignored = "");
    ~TestPooler();
    TestPooler(const TestPooler&) = delete;
    TestPooler& operator=(const TestPooler&) = delete;
    // Its TCP port on 127.0.0.1.
    int port() const;

private:
    std::filesystem::path m_folder;
};
