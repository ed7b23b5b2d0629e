// How fast the contact list is read and refilled, at 1k to 1M contacts, next
// to the engine's bare read of the same rows (the floor) and to the usual Qt
// ways of filling such a list; what one Save costs; how long start-up takes.
// Everything is measured in one run and given as ratios, since absolute times
// on a shared machine are noisy. --tsv prints every timed figure as a line of
// measure, contacts, median_ms, ratio_to_floor, min_ms, max_ms.
//
//   morlidan-bench [--sizes 1000,10000,100000,1000000] [--memory-sizes 100000,1000000]
//                  [--startup-runs 15] [--repeats N] [--migration-runs 9]
//                  [--server CONNECTION] [--server-size 100000] [--tsv]
#include "ContactDatabase.h"
#include "ContactListModel.h"
#include "NewDatabase.h"
#include "ProgramDirectory.h"
#include "ServerContacts.h"
#include "ShowMessage.h"
#include "frmContacts.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

struct Options {
    std::vector<int> sizes{1000, 10000, 100000, 1000000};
    std::vector<int> memorySizes{100000, 1000000};
    int startupRuns = 15;
    int repeats = 0; // 0: by size
    int migrationRuns = 9;
    std::string server; // a libpq connection string without dbname, or none
    int serverSize = 100000;
    bool tsv = false;
};

std::vector<int> ParseSizes(const char* text)
{
    std::vector<int> sizes;
    for (const QString& part : QString::fromLatin1(text).split(',', Qt::SkipEmptyParts))
        sizes.push_back(part.toInt());
    return sizes;
}

// --- data -------------------------------------------------------------------

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// A program folder with AppConfig.ini and a contact file of n contacts: names
// of about 16 characters and numbers of about 13, some of them not ASCII.
fs::path MakeFolder(const fs::path& root, int n)
{
    static const char* const first[] = {"Ana", "Ben", "Cora", "Dado", "Elma", "Fely", "Gino", "Hilda", "Iñigo",
                                        "Jun", "Karla", "Lito", "Maya", "Nestor", "Olga", "Pepe"};
    static const char* const last[] = {"Reyes", "Santos", "Cruz", "Bautista", "Peña", "Garcia", "Mendoza",
                                       "Torres", "Ramos", "Aquino", "Castro", "Rivera", "Dizon", "Müller"};
    const fs::path dir = root / QString::asprintf("n%d", n).toStdString();
    fs::create_directories(dir);
    std::ofstream(dir / "AppConfig.ini") << "[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n";
    if (const std::string failure = CreateContactDatabase(dir / "contacts.db"); !failure.empty())
        throw std::runtime_error(failure);
    sqlite3* db = nullptr;
    Check(sqlite3_open((dir / "contacts.db").c_str(), &db), db);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO tblContacts (ConName, ContactNo) VALUES (?1, ?2)", -1, &insert,
                             nullptr), db);
    char name[64], number[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "%s %s %c%d", first[i % 16], last[(i / 16) % 14], 'A' + i % 26, i % 100);
        std::snprintf(number, sizeof number, "+63 9%02d %07d", i % 100, (i * 7919) % 10000000);
        sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, number, -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return dir;
}

// --- timing -----------------------------------------------------------------

// The times of repeats runs of work, in milliseconds; prepare runs before
// each, untimed.
std::vector<double> Times(int repeats, const std::function<void()>& work, const std::function<void()>& prepare = {})
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        if (prepare)
            prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

double MedianOf(const std::vector<double>& sorted)
{
    return sorted[sorted.size() / 2];
}

// One measured figure: its times, and the median of what its ratio is to
// (the floor of its size, or for a Save the bare insert).
struct Figure {
    std::string measure;
    long contacts = 0;
    std::vector<double> times; // sorted
    double reference = 0;
    double shareRatio = -1; // a ratio of its own kind (start-up's share), where set

    double median() const { return MedianOf(times); }
    double ratio() const { return shareRatio >= 0 ? shareRatio : reference > 0 ? median() / reference : 1.0; }
};

// Where the readable tables go: stdout, or stderr when stdout has the TSV.
FILE* g_out = stdout;

// Every figure of the run, in the order measured, for the TSV output.
std::vector<Figure> g_figures;

Figure& Record(std::string measure, long contacts, std::vector<double> times, double reference)
{
    g_figures.push_back({std::move(measure), contacts, std::move(times), reference});
    return g_figures.back();
}

volatile std::size_t g_sink;

// Sums every byte of a row's three texts, so that no reader can skip them.
std::size_t SumBytes(std::string_view a, std::string_view b, std::string_view c)
{
    std::size_t sum = 0;
    for (std::string_view text : {a, b, c})
        for (const char ch : text)
            sum += static_cast<unsigned char>(ch);
    return sum;
}

std::string_view ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string_view();
}

// The floor: the fastest plain use of the engine that yields the same bytes.
// A connection opened once with the program's own flags, one statement
// prepared once and run again each time, every byte of the three texts read.
class Floor {
public:
    explicit Floor(const fs::path& file)
    {
        Check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), m_db);
        Check(sqlite3_prepare_v2(m_db, "SELECT IDNo, ConName, ContactNo FROM tblContacts", -1, &m_select, nullptr),
              m_db);
    }
    ~Floor()
    {
        sqlite3_finalize(m_select);
        sqlite3_close(m_db);
    }
    void read()
    {
        sqlite3_reset(m_select);
        std::size_t sum = 0;
        while (sqlite3_step(m_select) == SQLITE_ROW)
            sum += SumBytes(ColumnText(m_select, 0), ColumnText(m_select, 1), ColumnText(m_select, 2));
        g_sink = sum;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

// What a program pays that opens the file for every read.
void OpenReadClose(const fs::path& file)
{
    Floor once(file);
    once.read();
}

// Below the floor: the file's bytes from the page cache, with no engine at all.
void PageCacheRead(const fs::path& file)
{
    static std::vector<char> buffer;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + file.string());
    buffer.resize(std::size_t(fs::file_size(file)));
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, off_t(done));
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    ::close(fd);
    std::size_t sum = 0;
    for (std::size_t i = 0; i < done; i += 64) // every cache line
        sum += static_cast<unsigned char>(buffer[i]);
    g_sink = sum;
}

// The bare insert and commit a Save is compared with: the engine alone, on a
// connection opened once with the program's flags and synchronous = FULL.
class BareInsert {
public:
    explicit BareInsert(const fs::path& file)
    {
        Check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), m_db);
        sqlite3_busy_timeout(m_db, 3000);
        Check(sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr), m_db);
        Check(sqlite3_prepare_v2(m_db, "INSERT INTO tblContacts (ConName, ContactNo) VALUES (?1, ?2)", -1, &m_insert,
                                 nullptr),
              m_db);
    }
    ~BareInsert()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }
    void insert()
    {
        sqlite3_reset(m_insert);
        sqlite3_bind_text(m_insert, 1, "Bench Contact", -1, SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 2, "+63 917 000 0000", -1, SQLITE_STATIC);
        Check(sqlite3_step(m_insert), m_db);
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

class YesToAll : public MessagePresenter {
public:
    MessageAnswer present(std::string_view, MessageStyle style, std::string_view) override
    {
        return style == MessageStyle::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
};

void Paint(QAbstractItemView* view)
{
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

// A QTreeWidget filled item by item from the bare read, as Qt's examples do.
void FillTreeWidget(QTreeWidget& tree, const fs::path& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT IDNo, ConName, ContactNo FROM tblContacts", -1, &select, nullptr), db);
    auto text = [select](int c) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, c)),
                                 sqlite3_column_bytes(select, c));
    };
    while (sqlite3_step(select) == SQLITE_ROW)
        new QTreeWidgetItem(&tree, QStringList{text(0), text(1), text(2)});
    sqlite3_finalize(select);
    sqlite3_close(db);
    Paint(&tree);
}

void FillSqlModel(QSqlTableModel& model, QTableView& view)
{
    model.select();
    while (model.canFetchMore())
        model.fetchMore();
    Paint(&view);
}

long ResidentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// --- memory, each measured in a fresh process --------------------------------

int MeasureMemory(const char* kind, const fs::path& dir)
{
    const fs::path file = dir / "contacts.db";
    long before = 0, after = 0;
    int rows = 0;
    if (std::string(kind) == "ours") {
        OverrideProgramDirectory(dir);
        frmContacts window;
        window.show();
        QCoreApplication::processEvents();
        before = ResidentBytes();
        if (!window.Load())
            return 1;
        Paint(window.findChild<QTreeView*>(QStringLiteral("listahan")));
        after = ResidentBytes();
        rows = window.listModel()->rowCount();
    } else if (std::string(kind) == "treewidget") {
        QTreeWidget tree;
        tree.setColumnCount(3);
        tree.show();
        QCoreApplication::processEvents();
        before = ResidentBytes();
        FillTreeWidget(tree, file);
        after = ResidentBytes();
        rows = tree.topLevelItemCount();
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(QString::fromStdString(file.string()));
        db.open();
        QSqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("tblContacts"));
        QTableView view;
        view.setModel(&model);
        view.show();
        QCoreApplication::processEvents();
        before = ResidentBytes();
        FillSqlModel(model, view);
        after = ResidentBytes();
        rows = model.rowCount();
    }
    std::printf("%.1f\n", double(after - before) / std::max(rows, 1));
    return 0;
}

// The window's peak memory while it starts on the program folder dir (a
// contact file, or SERVER=), in bytes per contact over the window before its
// list was filled.
int MeasurePeak(const fs::path& dir)
{
    OverrideProgramDirectory(dir);
    frmContacts window;
    window.show();
    QCoreApplication::processEvents();
    const long before = ResidentBytes();
    if (!window.Load())
        return 1;
    Paint(window.findChild<QTreeView*>(QStringLiteral("listahan")));
    long peakKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            peakKb = std::atol(line.c_str() + 6);
    std::printf("%.1f\n", double(peakKb * 1024 - before) / std::max(window.listModel()->rowCount(), 1));
    return 0;
}

double MemoryPerContact(const char* self, const char* kind, const fs::path& dir)
{
    QProcess child;
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--measure-memory"), QString::fromLatin1(kind),
                                               QString::fromStdString(dir.string())});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        throw std::runtime_error(std::string("memory measurement failed for ") + kind);
    return child.readAllStandardOutput().trimmed().toDouble();
}

// --- start-up of the whole program --------------------------------------------

std::vector<double> StartupTimes(const fs::path& dir, int runs)
{
    const fs::path probe = dir / "morlidan-startup-probe";
    if (!fs::exists(probe))
        fs::copy_file(MORLIDAN_STARTUP_PROBE, probe);
    return Times(runs, [&] {
        QProcess child;
        child.start(QString::fromStdString(probe.string()), {});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            throw std::runtime_error("the start-up probe failed: " + child.readAllStandardError().toStdString());
    });
}

// The whole command's times, with its output thrown away.
std::vector<double> CommandTimes(const QString& program, const QStringList& arguments, int runs,
                                 const std::function<void()>& prepare = {})
{
    return Times(
        runs,
        [&] {
            QProcess child;
            child.setStandardOutputFile(QProcess::nullDevice());
            child.setStandardErrorFile(QProcess::nullDevice());
            child.start(program, arguments);
            if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                throw std::runtime_error(program.toStdString() + " failed");
        },
        prepare);
}

// Bringing the 20,000-contact Access file over, next to the library's own
// export of the same table to nowhere: the read alone, as the tool's floor.
void MeasureMigration(const fs::path& root, int runs)
{
    const QString source = QStringLiteral(MORLIDAN_JET_FIXTURES "/contacts-20000.mdb");
    const fs::path target = root / "migrated.db";
    std::fprintf(g_out, "\nBringing over an Access file of 20000 contacts (median of %d runs)\n", runs);
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty()) {
        std::fprintf(g_out, "  mdb-export is not installed (Debian package mdbtools): not measured\n");
        return;
    }
    std::vector<double> exportTimes, migrateTimes;
    for (int round = 0; round < 2; ++round) { // the second round, with both files cached
        exportTimes = CommandTimes(QStringLiteral("mdb-export"), {source, QStringLiteral("tblContacts")}, runs);
        migrateTimes = CommandTimes(QStringLiteral(MORLIDAN_MIGRATE), {source, QString::fromStdString(target.string())},
                                    runs, [&] { fs::remove(target); });
    }
    const double exportMs = Record("mdb-export to /dev/null", 20000, exportTimes, 0).median();
    const Figure& migrate = Record("morlidan-migrate", 20000, migrateTimes, exportMs);
    std::fprintf(g_out, "  mdb-export to /dev/null: %.1f ms; morlidan-migrate: %.1f ms; ratio %.2fx\n", exportMs,
                 migrate.median(), migrate.ratio());
}

// --- on a server ------------------------------------------------------------

// The contacts of a server read three ways at n contacts, in one run: the
// floor is the bare libpq read of the same rows (text results, one
// PQexecParams on a connection opened once) touching every byte.
void MeasureServer(const std::string& server, int n, int repeats)
{
    const std::string connection = server + " dbname=morlidan_bench";
    {
        PGconn* admin = PQconnectdb((server + " dbname=postgres").c_str());
        PQclear(PQexec(admin, "CREATE DATABASE morlidan_bench"));
        PQfinish(admin);
    }
    PGconn* floorConnection = PQconnectdb(connection.c_str());
    if (PQstatus(floorConnection) != CONNECTION_OK)
        throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(floorConnection));
    auto run = [floorConnection](const std::string& sql) {
        PGresult* result = PQexec(floorConnection, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        const std::string failure = ok ? "" : PQresultErrorMessage(result);
        PQclear(result);
        if (!ok)
            throw std::runtime_error("the bench server: " + failure);
    };
    run("DROP TABLE IF EXISTS tblContacts");
    run("CREATE TABLE tblContacts (IDNo bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, ConName text, "
        "ContactNo text)");
    run("INSERT INTO tblContacts (ConName, ContactNo) SELECT 'Contact ' || i || ' ' || substr(md5(i::text), 1, 8), "
        "'+63 917 ' || lpad(i::text, 7, '0') FROM generate_series(1, " + std::to_string(n) + ") i");
    run("VACUUM ANALYZE tblContacts");

    const char* const select = "SELECT IDNo, ConName, ContactNo FROM tblContacts ORDER BY IDNo";
    auto floorRead = [&] {
        PGresult* rows = PQexecParams(floorConnection, select, 0, nullptr, nullptr, nullptr, nullptr, 0);
        std::size_t sum = 0;
        for (int row = 0, count = PQntuples(rows); row < count; ++row)
            for (int column = 0; column < 3; ++column) {
                const char* text = PQgetvalue(rows, row, column);
                for (int i = 0, length = PQgetlength(rows, row, column); i < length; ++i)
                    sum += static_cast<unsigned char>(text[i]);
            }
        g_sink = sum;
        PQclear(rows);
    };
    ServerContacts store(connection);
    auto readAllContacts = [&] {
        std::size_t sum = 0;
        store.ReadAllContacts([&sum](const ContactRowView& row) {
            for (std::string_view text : {row.IDNo, row.ConName, row.ContactNo})
                for (const char c : text)
                    sum += static_cast<unsigned char>(c);
        });
        g_sink = sum;
    };

    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    std::ofstream(folder / "AppConfig.ini") << "[DB_SETTINGS]\r\nSERVER=" << connection << "\r\n";
    OverrideProgramDirectory(folder);
    YesToAll yes;
    MessagePresenter* previous = SetMessagePresenter(&yes);
    double floor = 0, readAll = 0, load = 0;
    {
        frmContacts window;
        if (!window.Load())
            throw std::runtime_error("the window could not start on the bench server");
        window.show();
        auto* list = window.findChild<QTreeView*>(QStringLiteral("listahan"));
        Paint(list);
        auto loadContacts = [&] {
            window.LoadContacts();
            Paint(list);
        };
        // One of each a round, so that the server's own warming and cooling
        // falls on all three alike.
        std::vector<double> floors, readAlls, loads;
        auto timed = [](const std::function<void()>& work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        floorRead();
        for (int round = 0; round < repeats; ++round) {
            floors.push_back(timed(floorRead));
            readAlls.push_back(timed(readAllContacts));
            loads.push_back(timed(loadContacts));
        }
        for (auto* times : {&floors, &readAlls, &loads})
            std::sort(times->begin(), times->end());
        floor = Record("server: libpq read", n, floors, 0).median();
        readAll = Record("server: ReadAllContacts", n, readAlls, floor).median();
        load = Record("server: LoadContacts", n, loads, floor).median();
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});

    // Peak memory of a start on the server next to one on a contact file of
    // the same rows, each a fresh process.
    const fs::path fileFolder = MakeFolder(folder, n);
    run("TRUNCATE tblContacts");
    {
        PGresult* copy = PQexec(floorConnection, "COPY tblContacts (ConName, ContactNo) FROM STDIN");
        const bool copying = PQresultStatus(copy) == PGRES_COPY_IN;
        PQclear(copy);
        if (!copying)
            throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(floorConnection));
        ContactDatabase file;
        file.openFile((fileFolder / "contacts.db").string());
        std::string chunk;
        file.ReadAllContacts([&](const ContactRowView& row) {
            // The bench's names hold no tab, newline or backslash.
            chunk.append(row.ConName).append("\t").append(row.ContactNo).append("\n");
            if (chunk.size() > (1 << 16)) {
                PQputCopyData(floorConnection, chunk.data(), int(chunk.size()));
                chunk.clear();
            }
        });
        PQputCopyData(floorConnection, chunk.data(), int(chunk.size()));
        PQputCopyEnd(floorConnection, nullptr);
        PGresult* done = PQgetResult(floorConnection);
        const bool copied = PQresultStatus(done) == PGRES_COMMAND_OK;
        PQclear(done);
        if (!copied)
            throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(floorConnection));
    }
    PQfinish(floorConnection);
    auto peak = [&](const fs::path& dir) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure-peak"), QString::fromStdString(dir.string())});
        if (!child.waitForFinished(600000) || child.exitCode() != 0)
            throw std::runtime_error("peak memory measurement failed in " + dir.string());
        return child.readAllStandardOutput().trimmed().toDouble();
    };
    const double filePeak = peak(fileFolder);
    const double serverPeak = peak(folder);

    std::fprintf(g_out, "\nOn a PostgreSQL server (local socket), %d contacts, ratios to the bare libpq read\n", n);
    std::fprintf(g_out, "  libpq read %.2f ms; ReadAllContacts %.2f ms (%.2fx); LoadContacts %.2f ms (%.2fx)\n",
                 floor, readAll, readAll / floor, load, load / floor);
    std::fprintf(g_out, "  peak bytes per contact while the list is filled: contact file %.0f, server %.0f (%.2fx)\n",
                 filePeak, serverPeak, serverPeak / filePeak);
}

// --- one size -----------------------------------------------------------------

// The figures of one size, for the readable tables.
struct Row {
    int size = 0;
    double floor = 0, pageCache = 0, openReadClose = 0, readAll = 0, load = 0, treeWidget = 0, sqlModel = 0;
    double bareInsert = 0, insertAlone = 0, saveWhole = 0;
};

Row MeasureSize(const fs::path& dir, int n, int repeats)
{
    const fs::path file = dir / "contacts.db";
    Row row;
    row.size = n;
    auto record = [&](const char* measure, std::vector<double> times, double reference) {
        return Record(measure, n, std::move(times), reference).median();
    };

    OverrideProgramDirectory(dir);
    YesToAll yes;
    MessagePresenter* previous = SetMessagePresenter(&yes);
    {
        Floor floor(file);
        floor.read(); // the file in the page cache, for everyone alike
        ContactDatabase reader;
        reader.openFile(file.string());
        frmContacts window;
        if (!window.Load())
            throw std::runtime_error("the window could not start");
        window.show();
        auto* list = window.findChild<QTreeView*>(QStringLiteral("listahan"));
        Paint(list);

        // The reads in turns, one of each a round, so that the machine's ups
        // and downs fall on the floor and on what is compared with it alike.
        const std::vector<std::pair<const char*, std::function<void()>>> reads = {
            {"floor", [&] { floor.read(); }},
            {"page cache read", [&] { PageCacheRead(file); }},
            {"open, read, close", [&] { OpenReadClose(file); }},
            {"ReadAllContacts",
             [&] {
                 std::size_t sum = 0;
                 reader.ReadAllContacts(
                     [&sum](const ContactRowView& r) { sum += SumBytes(r.IDNo, r.ConName, r.ContactNo); });
                 g_sink = sum;
             }},
            {"LoadContacts",
             [&] {
                 window.LoadContacts();
                 Paint(list);
             }},
        };
        std::vector<std::vector<double>> times(reads.size());
        for (int round = 0; round < repeats; ++round)
            for (std::size_t i = 0; i < reads.size(); ++i)
                times[i].push_back(Times(1, reads[i].second)[0]);
        for (auto& t : times)
            std::sort(t.begin(), t.end());
        row.floor = record(reads[0].first, times[0], 0);
        double* const targets[] = {&row.pageCache, &row.openReadClose, &row.readAll, &row.load};
        for (std::size_t i = 1; i < reads.size(); ++i)
            *targets[i - 1] = record(reads[i].first, times[i], row.floor);

        // A Save: the bare insert and commit, the program's insert alone, and
        // the whole command (insert, full refill, paint), in turns.
        BareInsert bare(file);
        ContactDatabase database;
        database.openFile(file.string());
        auto* name = window.findChild<QLineEdit*>(QStringLiteral("txtName"));
        auto* number = window.findChild<QLineEdit*>(QStringLiteral("txtContactNo"));
        auto* save = window.findChild<QPushButton*>(QStringLiteral("btnSave"));
        auto* add = window.findChild<QPushButton*>(QStringLiteral("btnNew"));
        std::vector<double> bareTimes, aloneTimes, wholeTimes;
        for (int round = 0; round < repeats; ++round) {
            bareTimes.push_back(Times(1, [&] { bare.insert(); })[0]);
            aloneTimes.push_back(Times(1, [&] { database.InsertContact("Bench Contact", "+63 917 000 0000"); })[0]);
            wholeTimes.push_back(Times(
                1,
                [&] {
                    save->click();
                    Paint(list);
                },
                [&] {
                    add->click();
                    name->setText(QStringLiteral("Bench Contact"));
                    number->setText(QStringLiteral("+63 917 000 0000"));
                })[0]);
        }
        std::sort(bareTimes.begin(), bareTimes.end());
        std::sort(aloneTimes.begin(), aloneTimes.end());
        std::sort(wholeTimes.begin(), wholeTimes.end());
        row.bareInsert = MedianOf(bareTimes);
        Record("bare INSERT and commit", n, bareTimes, 0);
        row.insertAlone = record("Save (insert alone)", aloneTimes, row.bareInsert);
        row.saveWhole = record("Save (whole command)", wholeTimes, row.bareInsert);
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});

    {
        QTreeWidget tree;
        tree.setColumnCount(3);
        tree.show();
        row.treeWidget =
            record("QTreeWidget", Times(repeats, [&] { FillTreeWidget(tree, file); }, [&] { tree.clear(); }), row.floor);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(QString::fromStdString(file.string()));
        if (!db.open())
            throw std::runtime_error("QSqlDatabase cannot open the file");
        {
            QSqlTableModel model(nullptr, db);
            model.setTable(QStringLiteral("tblContacts"));
            QTableView view;
            view.setModel(&model);
            view.show();
            row.sqlModel = record("QSqlTableModel", Times(repeats, [&] { FillSqlModel(model, view); },
                                                          [&] {
                                                              model.clear();
                                                              model.setTable(QStringLiteral("tblContacts"));
                                                          }),
                                  row.floor);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return row;
}

// Every timed figure, one line each, for machines to check.
void PrintTsv()
{
    std::printf("measure\tcontacts\tmedian_ms\tratio_to_floor\tmin_ms\tmax_ms\n");
    for (const Figure& f : g_figures)
        std::printf("%s\t%ld\t%.3f\t%.3f\t%.3f\t%.3f\n", f.measure.c_str(), f.contacts, f.median(), f.ratio(),
                    f.times.front(), f.times.back());
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--measure-peak") {
        QApplication app(argc, argv);
        return MeasurePeak(argv[2]);
    }
    if (argc == 4 && std::string(argv[1]) == "--measure-memory") {
        QApplication app(argc, argv);
        return MeasureMemory(argv[2], argv[3]);
    }
    QApplication app(argc, argv);
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--tsv") {
            options.tsv = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        if (flag == "--sizes")
            options.sizes = ParseSizes(argv[i + 1]);
        else if (flag == "--memory-sizes")
            options.memorySizes = ParseSizes(argv[i + 1]);
        else if (flag == "--startup-runs")
            options.startupRuns = std::atoi(argv[i + 1]);
        else if (flag == "--server")
            options.server = argv[i + 1];
        else if (flag == "--server-size")
            options.serverSize = std::atoi(argv[i + 1]);
        else if (flag == "--migration-runs")
            options.migrationRuns = std::atoi(argv[i + 1]);
        else if (flag == "--repeats")
            options.repeats = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }

    try {
        QTemporaryDir temp;
        const fs::path root = temp.path().toStdString();
        if (options.tsv)
            g_out = stderr;
        std::fprintf(g_out, "Contact list benchmark: %ld cores; times are medians, ratios are to the floor "
                            "(the engine's plain read of the same rows on a connection opened once)\n\n",
                     sysconf(_SC_NPROCESSORS_ONLN));
        std::vector<int> all = options.sizes;
        for (int n : options.memorySizes)
            if (std::find(all.begin(), all.end(), n) == all.end())
                all.push_back(n);
        std::vector<std::pair<int, fs::path>> folders;
        for (int n : all)
            folders.emplace_back(n, MakeFolder(root, n));
        auto folderOf = [&](int n) {
            return std::find_if(folders.begin(), folders.end(), [n](const auto& f) { return f.first == n; })->second;
        };

        std::vector<Row> rows;
        for (int n : options.sizes) {
            // Small sizes take a few milliseconds, where a median needs many runs.
            const int repeats = options.repeats ? options.repeats : n >= 1000000 ? 5 : n >= 100000 ? 9 : 30;
            rows.push_back(MeasureSize(folderOf(n), n, repeats));
        }
        auto cell = [](double ms, double reference) { return QString::asprintf("%8.2f (%5.2fx)", ms, ms / reference); };
        std::fprintf(g_out, "%9s | %8s | %-16s | %-16s | %-16s | %-16s | %-16s | %-16s | %s\n", "contacts",
                     "floor ms", "page cache read", "open, read, close", "ReadAllContacts", "LoadContacts",
                     "QTreeWidget", "QSqlTableModel", "LoadContacts ns/contact");
        for (const Row& r : rows)
            std::fprintf(g_out, "%9d | %8.2f | %-16s | %-16s | %-16s | %-16s | %-16s | %-16s | %.0f\n", r.size,
                         r.floor, qPrintable(cell(r.pageCache, r.floor)), qPrintable(cell(r.openReadClose, r.floor)),
                         qPrintable(cell(r.readAll, r.floor)), qPrintable(cell(r.load, r.floor)),
                         qPrintable(cell(r.treeWidget, r.floor)), qPrintable(cell(r.sqlModel, r.floor)),
                         r.load * 1e6 / r.size);

        std::fprintf(g_out, "\nOne Save, ratios to the engine's bare INSERT and commit (synchronous = FULL)\n");
        std::fprintf(g_out, "%9s | %13s | %-16s | %-16s | %s\n", "contacts", "bare INSERT ms", "insert alone",
                     "whole command", "list refill's share of the Save");
        for (const Row& r : rows)
            std::fprintf(g_out, "%9d | %13.2f | %-16s | %-16s | %.0f%%\n", r.size, r.bareInsert,
                         qPrintable(cell(r.insertAlone, r.bareInsert)), qPrintable(cell(r.saveWhole, r.bareInsert)),
                         100.0 * std::max(0.0, r.saveWhole - r.insertAlone) / r.saveWhole);
        std::fflush(g_out);

        std::fprintf(g_out, "\nResident bytes per contact once the list is filled\n");
        std::fprintf(g_out, "%9s | %8s | %11s | %14s\n", "contacts", "Morlidan", "QTreeWidget", "QSqlTableModel");
        for (int n : options.memorySizes) {
            const fs::path dir = folderOf(n);
            std::fprintf(g_out, "%9d | %8.0f | %11.0f | %14.0f\n", n, MemoryPerContact(argv[0], "ours", dir),
                         MemoryPerContact(argv[0], "treewidget", dir), MemoryPerContact(argv[0], "sqlmodel", dir));
            std::fflush(g_out);
        }

        // Start-up at 0 contacts and at the large sizes (the largest measured,
        // where none is large): the program's own work on top of the engine's
        // read is (start-up at N - start-up at 0) / floor(N).
        std::vector<int> startupSizes;
        for (int n : options.sizes)
            if (n >= 100000)
                startupSizes.push_back(n);
        if (startupSizes.empty())
            startupSizes.push_back(options.sizes.back());
        // In turns, one start at each size a round, so that the machine's
        // own ups and downs fall on the empty and the full start alike.
        const fs::path emptyFolder = MakeFolder(root, 0);
        std::vector<std::vector<double>> startTimes(startupSizes.size() + 1);
        for (int round = 0; round < options.startupRuns; ++round) {
            startTimes[0].push_back(StartupTimes(emptyFolder, 1)[0]);
            for (std::size_t i = 0; i < startupSizes.size(); ++i)
                startTimes[i + 1].push_back(StartupTimes(folderOf(startupSizes[i]), 1)[0]);
        }
        for (auto& times : startTimes)
            std::sort(times.begin(), times.end());
        const double atZero = Record("start-up", 0, startTimes[0], 0).median();
        std::fprintf(g_out, "\nStart-up, whole process until the filled list is painted (median of %d runs)\n",
                     options.startupRuns);
        std::fprintf(g_out, "%9s | %10s | %16s | %s\n", "contacts", "start-up ms", "ratio to 0 contacts",
                     "(start-up - start-up at 0) / floor");
        std::fprintf(g_out, "%9d | %10.1f | %16s | %s\n", 0, atZero, "1.00x", "-");
        for (std::size_t i = 0; i < startupSizes.size(); ++i) {
            const int n = startupSizes[i];
            const auto row = std::find_if(rows.begin(), rows.end(), [n](const Row& r) { return r.size == n; });
            Figure& f = Record("start-up", n, startTimes[i + 1], 0);
            f.shareRatio = std::max(0.0, f.median() - atZero) / row->floor;
            std::fprintf(g_out, "%9d | %10.1f | %15.2fx | %.2fx\n", n, f.median(), f.median() / atZero, f.shareRatio);
        }

        MeasureMigration(root, options.migrationRuns);
        // Without --server, the test suite's own server, where there is one.
        if (const char* suite = std::getenv("MORLIDAN_TEST_SERVER"); options.server.empty() && suite) {
            std::ifstream uri(fs::path(suite) / "uri");
            std::getline(uri, options.server);
        }
        if (!options.server.empty())
            MeasureServer(options.server, options.serverSize, options.repeats ? options.repeats : 9);
        else
            std::fprintf(g_out, "\nOn a PostgreSQL server: not measured (give --server CONNECTION)\n");
        if (options.tsv)
            PrintTsv();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morlidan-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
