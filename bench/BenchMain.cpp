// How fast the contact list is read and refilled, at 1k to 5M contacts, next
// to the engine's bare read of the same rows (the floor) and to the usual Qt
// ways of filling such a list; what a Save, a Delete and Clear Records cost
// next to the engine's bare write; how long start-up takes; the list from a
// server; bringing over an Access file. Everything is measured in one run and
// given as ratios, since absolute times on a shared machine are noisy: where
// a figure is timed in turns with what it is compared with, one of each a
// round, its ratio is the median of the rounds' ratios. --tsv
// prints every timed figure as a line of measure, contacts, median_ms,
// ratio_to_floor, min_ms, max_ms.
//
//   morlidan-bench [--sizes 1000,10000,100000,1000000,5000000] [--memory-sizes 100000,1000000,5000000]
//                  [--startup-runs 15] [--repeats N] [--migration-runs 9]
//                  [--migration-sizes 200000,1000000]
//                  [--server CONNECTION] [--server-size 100000] [--follow-size 1000000]
//                  [--follow-seconds 10] [--tsv]
#include "Bench.h"
#include "CommandBench.h"
#include "FollowBench.h"
#include "ListBench.h"
#include "MigrationBench.h"
#include "PeersBench.h"
#include "ServerBench.h"
#include "StartupBench.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

using namespace bench;

namespace {

// The Qt peers are measured up to here: beyond, they take minutes and gigabytes.
constexpr int kLargestPeer = 1000000;

struct Options {
    std::vector<int> sizes{1000, 10000, 100000, 1000000, 5000000};
    std::vector<int> memorySizes{100000, 1000000, 5000000};
    int startupRuns = 15;
    int repeats = 0; // 0: by size
    int migrationRuns = 9;
    std::vector<int> migrationSizes{200000, 1000000};
    std::string server; // a libpq connection string without dbname, or none
    int serverSize = 100000;
    int followSize = 1000000;
    int followSeconds = 10;
    bool tsv = false;
};

std::vector<int> ParseSizes(const char* text)
{
    std::vector<int> sizes;
    for (const QString& part : QString::fromLatin1(text).split(',', Qt::SkipEmptyParts))
        sizes.push_back(part.toInt());
    return sizes;
}

// Returns false, with the reason on stderr, for a command line it cannot use.
bool ParseOptions(int argc, char* argv[], Options& options)
{
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--tsv") {
            options.tsv = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return false;
        }
        const char* const value = argv[i + 1];
        if (flag == "--sizes")
            options.sizes = ParseSizes(value);
        else if (flag == "--memory-sizes")
            options.memorySizes = ParseSizes(value);
        else if (flag == "--startup-runs")
            options.startupRuns = std::atoi(value);
        else if (flag == "--server")
            options.server = value;
        else if (flag == "--server-size")
            options.serverSize = std::atoi(value);
        else if (flag == "--follow-size")
            options.followSize = std::atoi(value);
        else if (flag == "--follow-seconds")
            options.followSeconds = std::atoi(value);
        else if (flag == "--migration-runs")
            options.migrationRuns = std::atoi(value);
        else if (flag == "--migration-sizes")
            options.migrationSizes = ParseSizes(value);
        else if (flag == "--repeats")
            options.repeats = std::atoi(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return false;
        }
    }
    return !options.sizes.empty();
}

struct SizeFigures {
    int size = 0;
    ListFigures list;
    CommandFigures commands;
    double treeWidget = 0, sqlModel = 0;
};

void PrintListTable(const std::vector<SizeFigures>& rows)
{
    std::fprintf(g_out, "%9s | %8s | %-16s | %-16s | %-16s | %-16s | %-16s | %-16s | %-16s | %s\n", "contacts",
                 "floor ms", "page cache read", "open, read, close", "ReadAllContacts", "LoadContacts", "longest stall",
                 "QTreeWidget", "QSqlTableModel", "LoadContacts ns/contact");
    const auto peer = [](double ms, double floor) { return ms < 0 ? std::string("-") : Cell(ms, ms / floor); };
    for (const SizeFigures& r : rows) {
        const double floor = r.list.floor;
        std::fprintf(g_out, "%9d | %8.2f | %-16s | %-16s | %-16s | %-16s | %-16s | %-16s | %-16s | %.0f\n", r.size,
                     floor, Cell(r.list.pageCache).c_str(), Cell(r.list.openReadClose).c_str(),
                     Cell(r.list.readAll).c_str(), Cell(r.list.load).c_str(), Cell(r.list.stall).c_str(),
                     peer(r.treeWidget, floor).c_str(), peer(r.sqlModel, floor).c_str(),
                     r.list.load.median() * 1e6 / r.size);
    }
    std::fprintf(g_out,
                 "  (longest stall: the longest the window's thread is busy at a time while the list follows "
                 "a change made by another connection)\n");
    // The program's read does what the floor does and more: beating it by
    // much means the floor leaves out work the program has to do.
    for (const SizeFigures& r : rows)
        if (r.list.readAll.ratio() < 0.95)
            std::fprintf(g_out, "  ! at %d contacts ReadAllContacts is %.2fx the floor: the floor is not the floor\n",
                         r.size, r.list.readAll.ratio());
}

void PrintCommandTable(const std::vector<SizeFigures>& rows)
{
    std::fprintf(g_out,
                 "\nOne command, whole (the write, the list brought up to date, the paint), ratios to the "
                 "engine's bare statement and commit (synchronous = FULL)\n");
    std::fprintf(g_out, "%9s | %10s | %-16s | %-16s | %10s | %-16s | %10s | %-16s\n", "contacts", "INSERT ms",
                 "insert alone", "Save", "DELETE ms", "Delete", "clear ms", "Clear Records");
    for (const SizeFigures& r : rows) {
        const CommandFigures& c = r.commands;
        std::fprintf(g_out, "%9d | %10.2f | %-16s | %-16s | %10.2f | %-16s | %10.2f | %-16s\n", r.size, c.bareInsert,
                     Cell(c.insertAlone).c_str(), Cell(c.save).c_str(), c.bareDelete, Cell(c.remove).c_str(),
                     c.bareClear, Cell(c.clear).c_str());
    }
}

void PrintMemoryTable(const char* self, const Options& options, const std::function<fs::path(int)>& folderOf)
{
    std::fprintf(g_out, "\nResident bytes per contact once the list is filled\n");
    std::fprintf(g_out, "%9s | %8s | %11s | %14s\n", "contacts", "Morlidan", "QTreeWidget", "QSqlTableModel");
    for (int n : options.memorySizes) {
        const fs::path dir = folderOf(n);
        const bool peers = n <= kLargestPeer;
        std::fprintf(g_out, "%9d | %8.0f | %11.0f | %14.0f\n", n, MemoryPerContact(self, "ours", dir),
                     peers ? MemoryPerContact(self, "treewidget", dir) : -1.0,
                     peers ? MemoryPerContact(self, "sqlmodel", dir) : -1.0);
        std::fflush(g_out);
    }
}

int Run(const char* self, Options& options)
{
    QTemporaryDir temp;
    const fs::path root = temp.path().toStdString();
    if (options.tsv)
        g_out = stderr;
    std::fprintf(g_out,
                 "Contact list benchmark: %ld cores; times are medians, ratios are to the floor "
                 "(the engine's fastest read of the same rows on a connection kept open), each the median of "
                 "the rounds' ratios where timed in turns\n\n",
                 sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<int> all = options.sizes;
    for (int n : options.memorySizes)
        if (std::find(all.begin(), all.end(), n) == all.end())
            all.push_back(n);
    std::vector<std::pair<int, fs::path>> folders;
    folders.reserve(all.size());
    for (int n : all)
        folders.emplace_back(n, MakeFolder(root, n));
    auto folderOf = [&](int n) {
        return std::find_if(folders.begin(), folders.end(), [n](const auto& f) { return f.first == n; })->second;
    };

    std::vector<SizeFigures> rows;
    for (int n : options.sizes) {
        // Small sizes take a fraction of a millisecond, where the machine's
        // jitter is as large as the figure, and a median needs many runs.
        const int repeats = options.repeats ? options.repeats
            : n >= 1000000                  ? 13
            : n >= 100000                   ? 21
            : n >= 10000                    ? 60
                                            : 200;
        SizeFigures row;
        row.size = n;
        row.list = MeasureList(folderOf(n), n, repeats);
        row.commands = MeasureCommands(root, folderOf(n), n, repeats);
        const fs::path file = folderOf(n) / "contacts.db";
        row.treeWidget = n <= kLargestPeer ? TreeWidgetFill(file, n, repeats, row.list.floor) : -1;
        row.sqlModel = n <= kLargestPeer ? SqlTableModelFill(file, n, repeats, row.list.floor) : -1;
        rows.push_back(row);
    }
    PrintListTable(rows);
    PrintCommandTable(rows);
    std::fflush(g_out);
    PrintMemoryTable(self, options, folderOf);

    // Start-up at 0 contacts and at the large sizes (the largest measured,
    // where none is large).
    std::vector<StartupSize> startupSizes;
    for (const SizeFigures& r : rows)
        if (r.size >= 100000)
            startupSizes.push_back({r.size, folderOf(r.size)});
    if (startupSizes.empty())
        startupSizes.push_back({rows.back().size, folderOf(rows.back().size)});
    // --startup-runs 0 and --migration-runs 0 leave these out.
    if (options.startupRuns > 0)
        MeasureStartup(MakeFolder(root, 0), startupSizes, options.startupRuns);
    if (options.migrationRuns > 0)
        MeasureMigration(root, options.migrationSizes, options.migrationRuns);
    // Without --server, the test suite's own server, where there is one.
    if (const char* suite = std::getenv("MORLIDAN_TEST_SERVER"); options.server.empty() && suite) {
        std::ifstream uri(fs::path(suite) / "uri");
        std::getline(uri, options.server);
    }
    if (!options.server.empty()) {
        MeasureServer(options.server, options.serverSize, options.repeats ? options.repeats : 21);
        MeasureFollowing(options.server, options.followSize, options.followSeconds, 200);
    } else
        std::fprintf(g_out, "\nOn a PostgreSQL server: not measured (give --server CONNECTION)\n");
    if (options.tsv)
        PrintTsv();
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--measure-peak")
        return MeasurePeak(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--measure-memory")
        return MeasureMemory(argv[2], argv[3]);
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    try {
        return Run(argv[0], options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morlidan-bench: %s\n", error.what());
        return 1;
    }
}
