// How fast the contact list is read and refilled, at 1k to 1M contacts, next
// to the engine's bare read of the same rows and to the usual Qt ways of
// filling such a list. Everything is measured in one run and given as ratios
// to the bare read, since absolute times on a shared machine are noisy.
//
//   morlidan-bench [--sizes 1000,10000,100000,1000000] [--memory-sizes 100000,1000000]
//                  [--startup-runs 10] [--repeats N] [--migration-runs 9]
//                  [--server CONNECTION] [--server-size 100000]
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

#include <unistd.h>

namespace {
namespace fs = std::filesystem;

struct Options {
    std::vector<int> sizes{1000, 10000, 100000, 1000000};
    std::vector<int> memorySizes{100000, 1000000};
    int startupRuns = 10;
    int repeats = 0; // 0: by size
    int migrationRuns = 9;
    std::string server; // a libpq connection string without dbname, or none
    int serverSize = 100000;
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

// The median time of repeats runs of work, in milliseconds; prepare runs
// before each, untimed.
double Median(int repeats, const std::function<void()>& work, const std::function<void()>& prepare = {})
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
    return times[times.size() / 2];
}

volatile std::size_t g_sink;

// The floor: the bare engine reading the three texts of every row.
void BareRead(const fs::path& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT IDNo, ConName, ContactNo FROM tblContacts", -1, &select, nullptr), db);
    std::size_t bytes = 0;
    while (sqlite3_step(select) == SQLITE_ROW)
        for (int c = 0; c < 3; ++c) {
            sqlite3_column_text(select, c);
            bytes += std::size_t(sqlite3_column_bytes(select, c));
        }
    sqlite3_finalize(select);
    sqlite3_close(db);
    g_sink = bytes;
}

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

double StartupMs(const fs::path& dir, int runs)
{
    const fs::path probe = dir / "morlidan-startup-probe";
    fs::copy_file(MORLIDAN_STARTUP_PROBE, probe, fs::copy_options::overwrite_existing);
    return Median(runs, [&] {
        QProcess child;
        child.start(QString::fromStdString(probe.string()), {});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            throw std::runtime_error("the start-up probe failed: " + child.readAllStandardError().toStdString());
    });
}

// The whole command, median of runs, with its output thrown away.
double CommandMs(const QString& program, const QStringList& arguments, int runs,
                 const std::function<void()>& prepare = {})
{
    return Median(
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
    std::printf("\nBringing over an Access file of 20000 contacts (median of %d runs)\n", runs);
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty()) {
        std::printf("  mdb-export is not installed (Debian package mdbtools): not measured\n");
        return;
    }
    double migrate = 0, exportMs = 0;
    for (int round = 0; round < 2; ++round) { // the second round, with both files cached
        exportMs = CommandMs(QStringLiteral("mdb-export"), {source, QStringLiteral("tblContacts")}, runs);
        migrate = CommandMs(QStringLiteral(MORLIDAN_MIGRATE), {source, QString::fromStdString(target.string())}, runs,
                            [&] { fs::remove(target); });
    }
    std::printf("  mdb-export to /dev/null: %.1f ms; morlidan-migrate: %.1f ms; ratio %.2fx\n", exportMs, migrate,
                migrate / exportMs);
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
        auto median = [](std::vector<double> times) {
            std::sort(times.begin(), times.end());
            return times[times.size() / 2];
        };
        floor = median(floors);
        readAll = median(readAlls);
        load = median(loads);
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});
    PQfinish(floorConnection);
    std::printf("\nOn a PostgreSQL server (local socket), %d contacts, ratios to the bare libpq read\n", n);
    std::printf("  libpq read %.2f ms; ReadAllContacts %.2f ms (%.2fx); LoadContacts %.2f ms (%.2fx)\n", floor,
                readAll, readAll / floor, load, load / floor);
}

// --- one size -----------------------------------------------------------------

struct Row {
    int size;
    double floor, readAll, load, save, treeWidget, sqlModel;
};

Row MeasureSize(const fs::path& dir, int n, int repeats)
{
    const fs::path file = dir / "contacts.db";
    Row row{n, 0, 0, 0, 0, 0, 0};
    BareRead(file); // warm the file cache for everyone alike
    row.floor = Median(repeats, [&] { BareRead(file); });

    ContactDatabase database;
    database.openFile(file.string());
    row.readAll = Median(repeats, [&] { database.ReadAllContacts([](const ContactRowView&) {}); });

    OverrideProgramDirectory(dir);
    YesToAll yes;
    MessagePresenter* previous = SetMessagePresenter(&yes);
    {
        frmContacts window;
        if (!window.Load())
            throw std::runtime_error("the window could not start");
        window.show();
        auto* list = window.findChild<QTreeView*>(QStringLiteral("listahan"));
        Paint(list);
        row.load = Median(repeats, [&] {
            window.LoadContacts();
            Paint(list);
        });
        auto* name = window.findChild<QLineEdit*>(QStringLiteral("txtName"));
        auto* number = window.findChild<QLineEdit*>(QStringLiteral("txtContactNo"));
        auto* save = window.findChild<QPushButton*>(QStringLiteral("btnSave"));
        row.save = Median(
            repeats,
            [&] {
                save->click();
                Paint(list);
            },
            [&] {
                window.findChild<QPushButton*>(QStringLiteral("btnNew"))->click();
                name->setText(QStringLiteral("Bench Contact"));
                number->setText(QStringLiteral("+63 917 000 0000"));
            });
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});

    {
        QTreeWidget tree;
        tree.setColumnCount(3);
        tree.show();
        row.treeWidget = Median(repeats, [&] { FillTreeWidget(tree, file); }, [&] { tree.clear(); });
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
            row.sqlModel = Median(repeats, [&] { FillSqlModel(model, view); }, [&] { model.clear(); model.setTable(QStringLiteral("tblContacts")); });
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return row;
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::string(argv[1]) == "--measure-memory") {
        QApplication app(argc, argv);
        return MeasureMemory(argv[2], argv[3]);
    }
    QApplication app(argc, argv);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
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
        std::printf("Contact list benchmark: %ld cores; times are medians, ratios are to the floor "
                    "(the bare engine reading the same rows)\n\n",
                    sysconf(_SC_NPROCESSORS_ONLN));
        std::printf("%9s | %9s | %-15s | %-15s | %-15s | %-15s | %-15s | %s\n", "contacts", "floor ms",
                    "ReadAllContacts", "LoadContacts", "Save (add)", "QTreeWidget", "QSqlTableModel",
                    "LoadContacts ns/contact");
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
        for (int n : options.sizes) {
            const int repeats = options.repeats ? options.repeats : n >= 1000000 ? 3 : n >= 100000 ? 5 : 9;
            const Row r = MeasureSize(folderOf(n), n, repeats);
            auto cell = [&r](double ms) { return QString::asprintf("%7.2f (%4.2fx)", ms, ms / r.floor); };
            std::printf("%9d | %9.2f | %-15s | %-15s | %-15s | %-15s | %-15s | %.0f\n", n, r.floor,
                        qPrintable(cell(r.readAll)), qPrintable(cell(r.load)), qPrintable(cell(r.save)),
                        qPrintable(cell(r.treeWidget)), qPrintable(cell(r.sqlModel)), r.load * 1e6 / n);
            std::fflush(stdout);
        }

        std::printf("\nResident bytes per contact once the list is filled\n");
        std::printf("%9s | %8s | %11s | %14s\n", "contacts", "Morlidan", "QTreeWidget", "QSqlTableModel");
        for (int n : options.memorySizes) {
            const fs::path dir = folderOf(n);
            std::printf("%9d | %8.0f | %11.0f | %14.0f\n", n, MemoryPerContact(argv[0], "ours", dir),
                        MemoryPerContact(argv[0], "treewidget", dir), MemoryPerContact(argv[0], "sqlmodel", dir));
            std::fflush(stdout);
        }

        const int startupSize = options.sizes.back() >= 100000 ? 100000 : options.sizes.back();
        const fs::path empty = MakeFolder(root, 0);
        const fs::path full = std::find(all.begin(), all.end(), startupSize) != all.end()
            ? folderOf(startupSize)
            : MakeFolder(root, startupSize);
        const double atZero = StartupMs(empty, options.startupRuns);
        const double atFull = StartupMs(full, options.startupRuns);
        std::printf("\nStart-up, whole process until the filled list is painted (median of %d runs)\n",
                    options.startupRuns);
        std::printf("  0 contacts: %.1f ms; %d contacts: %.1f ms; ratio %.2fx\n", atZero, startupSize, atFull,
                    atFull / atZero);
        MeasureMigration(root, options.migrationRuns);
        // Without --server, the test suite's own server, where there is one.
        if (const char* suite = std::getenv("MORLIDAN_TEST_SERVER"); options.server.empty() && suite) {
            std::ifstream uri(fs::path(suite) / "uri");
            std::getline(uri, options.server);
        }
        if (!options.server.empty())
            MeasureServer(options.server, options.serverSize, options.repeats ? options.repeats : 5);
        else
            std::printf("\nOn a PostgreSQL server: not measured (give --server CONNECTION)\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morlidan-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
