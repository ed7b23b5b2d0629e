/*
 * Sets up a PostgreSQL table of contacts, opens the program's window on it and lets a second
 * client change the table while the window's event loop runs. The setup connection stays open
 * throughout, because the rows read are taken as the difference between two readings of the
 * server's statistics. The window's thread runs its events by hand, so each pass can be timed, and
 * the writer has a thread and a connection of its own. The order matters: the first read must be
 * counted before the baseline is taken, and the writer joined and the counts sent before the final
 * reading.
 */
#include "FollowBench.h"

#include "Bench.h"
#include "ProgramDirectory.h"
#include "ServerBench.h"
#include "ServerContacts.h"
#include "frmContacts.h"

#include <libpq-fe.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {
// Runs one statement and gives the first column of its first row as text, or an empty string when
// it returns no rows. A failed statement throws.
std::string Value(PGconn* connection, const std::string& sql)
{
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    std::string value = ok && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
    // The message belongs to the result, so it is copied before PQclear frees it, and the throw
    // waits until after that.
    const std::string failure = ok ? "" : PQresultErrorMessage(result);
    PQclear(result);
    if (!ok)
        throw std::runtime_error("the bench server: " + failure);
    return value;
}

// Tuples read from tblContacts and its change log, as the server's statistics count them.
long long TuplesRead(PGconn* connection)
{
    // Drops any statistics snapshot the session holds, so that the sum below is made from current
    // counts.
    Value(connection, "SELECT pg_stat_clear_snapshot()");
    // The outer coalesce gives 0 when neither table is listed, so stoll gets a number. The names
    // are in lower case because the server folds unquoted names.
    return std::stoll(Value(connection,
                            "SELECT coalesce(sum(coalesce(seq_tup_read, 0) + coalesce(idx_tup_fetch, 0)), 0)"
                            "::bigint FROM pg_stat_user_tables "
                            "WHERE relname IN ('tblcontacts', 'tblcontacts_changes')"));
}

// User and system time of the calling thread alone, so the writer's thread does not count towards
// the window's share.
double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

// Both n and rate must be at least 1: the writer takes a remainder by n and divides by rate.
void MeasureFollowing(const std::string& server, int n, int seconds, int rate)
{
    {
        Connection admin = Connect(server + " dbname=postgres");
        // The result is ignored because the database may be there from an earlier run; if it could
        // not be made at all, the Connect below throws.
        PQclear(PQexec(admin.get(), "CREATE DATABASE morlidan_follow_bench"));
    }
    const std::string connection = server + " dbname=morlidan_follow_bench";
    Connection setup = Connect(connection);
    Value(setup.get(), "SET client_min_messages = warning");
    Value(setup.get(), "DROP TABLE IF EXISTS tblContacts, tblcontacts_changes");
    // The table is made anew so that its ids run from 1 to n, which the writer's UPDATEs count on.
    Value(setup.get(),
          "CREATE TABLE tblContacts (IDNo bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, ConName text, "
          "ContactNo text)");
    Value(setup.get(),
          "INSERT INTO tblContacts (ConName, ContactNo) SELECT 'Contact ' || i || ' ' || "
          "substr(md5(i::text), 1, 8), '+63 917 ' || lpad(i::text, 7, '0') FROM generate_series(1, "
              + std::to_string(n) + ") i");
    // Comes after the bulk INSERT, so that the trigger does not fire for the first n rows.
    Value(setup.get(), ServerContacts::kChangeTriggerSql);
    Value(setup.get(), "VACUUM ANALYZE tblContacts");

    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the window is made.
    std::ofstream(folder / "AppConfig.ini") << "[DB_SETTINGS]\r\nSERVER=" << connection << "\r\n";
    OverrideProgramDirectory(folder);
    double longestStall = 0, cpu = 0, rowsPerChange = 0;
    long long changes = 0;
    {
        frmContacts window;
        StartAndPaint(window);
        QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
        // A server process sends its counts when it has been idle for up to
        // ten seconds: the window's first read is counted before the second
        // client begins.
        for (int i = 0; i < 150 && TuplesRead(setup.get()) < n; ++i) {
            dispatcher->processEvents(QEventLoop::AllEvents);
            // At most 150 waits of 100 ms, about 15 seconds, which is more than the ten the server
            // may take.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::atomic<bool> writing{true};
        std::atomic<long long> updates{0}, committed{0};
        const long long before = TuplesRead(setup.get());
        std::thread other([&] {
            Connection writer = Connect(connection);
            // The time between commits: a rate of 50 gives 20,000,000 ns, or 20 ms.
            const auto step = std::chrono::nanoseconds(1000000000LL / rate);
            auto next = std::chrono::steady_clock::now();
            for (long long i = 0; writing; ++i) {
                // Stays within 1 to n, so an UPDATE finds one of the first rows: with n = 1000, i
                // = 1 gives id 920 and i = 3 gives 758.
                const std::string id = std::to_string(1 + (i * 7919) % n);
                const std::string sql = i % 2 == 0
                    ? "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Other " + std::to_string(i) + "', '1')"
                    : "UPDATE tblContacts SET ContactNo = ContactNo || '+' WHERE IDNo = " + id;
                Value(writer.get(), sql);
                updates += i % 2;
                ++committed;
                // The deadline moves by a fixed step, not from the present time, so a slow commit
                // is made up for by shorter waits after it.
                next += step;
                std::this_thread::sleep_until(next);
            }
        });
        // The window's thread as the program runs it: its timer, its events,
        // and idle in between; every return to the loop is timed.
        const double cpuBefore = ThreadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const auto t0 = std::chrono::steady_clock::now();
            dispatcher->processEvents(QEventLoop::AllEvents);
            longestStall = std::max(
                longestStall, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            // Outside the timed stretch, so this sleep is not counted as a stall.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        cpu = (ThreadCpuSeconds() - cpuBefore)
            / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        writing = false;
        other.join();
        // The last changes taken in, and the server's counts sent.
        for (int i = 0; i < 115; ++i) {
            dispatcher->processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Final only now that the writer is joined. With 500 commits, 250 of them UPDATEs, and
        // 1000 rows read since the baseline, the figure is (1000 - 250) / 500 = 1.5.
        changes = committed;
        // The second client's own reads: one row found per UPDATE.
        rowsPerChange = double(TuplesRead(setup.get()) - before - updates) / double(std::max(1LL, changes));
    }
    OverrideProgramDirectory({});
    Record("server follow: rows read per change", n, {rowsPerChange}, 0);
    Record("server follow: longest stall", n, {longestStall}, 0);
    // Recorded as a fraction; only the printed line turns it into a percentage.
    Record("server follow: CPU share", n, {cpu}, 0);
    std::fprintf(g_out,
                 "\nFollowing another client's %lld commits (%d a second for %d s) on a server list of %d contacts\n"
                 "  rows read per change %.2f; longest stall %.1f ms; CPU share of the window's thread %.1f%%\n",
                 changes, rate, seconds, n, rowsPerChange, longestStall, cpu * 100);
}
} // namespace bench
