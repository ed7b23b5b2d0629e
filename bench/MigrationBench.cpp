#include "MigrationBench.h"

#include "Bench.h"
#include "JetWriter.h"

#include <QProcess>
#include <QStandardPaths>

#include <stdexcept>
#include <string>

namespace bench {

namespace {

// A file of n contacts as Access keeps a plain tblContacts: names of about
// 16 characters and numbers of 13, a few of them not ASCII.
void WriteAccessFile(const fs::path& file, int n)
{
    jetwriter::Database database;
    jetwriter::Table contacts = jetwriter::ContactsTable(database.format);
    contacts.rows.reserve(std::size_t(n));
    for (int id = 1; id <= n; ++id)
        contacts.rows.push_back(
            {{"IDNo", jetwriter::Value::Number(id)},
             {"ConName", jetwriter::Value::Text((id % 7 ? "Contact " : "Kontak Ñiño ") + std::to_string(id))},
             {"ContactNo", jetwriter::Value::Text("+63 2 " + std::to_string(8000000 + id))}});
    contacts.autoNumber = n;
    database.tables.push_back(std::move(contacts));
    const std::string bytes = jetwriter::Write(database);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
        throw std::runtime_error("cannot write " + file.string());
}

struct Measured {
    double ms = 0;
    double peakMb = 0; // the child's own peak resident memory
};

// One whole run of the command, its output thrown away, through the probe.
Measured RunMeasured(const QStringList& command)
{
    QProcess probe;
    probe.start(QStringLiteral(MORLIDAN_PEAK_PROBE), command);
    if (!probe.waitForFinished(600000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        throw std::runtime_error(command.front().toStdString() + " failed");
    const QStringList figures = QString::fromLatin1(probe.readAllStandardOutput()).split(' ');
    return {figures.value(0).toDouble(), figures.value(1).toDouble() / 1024.0};
}

} // namespace

void MeasureMigration(const fs::path& root, const std::vector<int>& sizes, int runs)
{
    std::fprintf(g_out,
                 "\nBringing over an Access file (median of %d runs in turns with mdb-export to /dev/null; "
                 "peak resident memory of each whole process)\n",
                 runs);
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty()) {
        std::fprintf(g_out, "  mdb-export is not installed (Debian package mdbtools): not measured\n");
        return;
    }
    std::fprintf(g_out,
                 " contacts | mdb-export ms | migrate ms | ratio | mdb-export peak MB | migrate peak MB | "
                 "2x + 16 MB\n");
    for (const int n : sizes) {
        const fs::path source = root / ("migrate-" + std::to_string(n) + ".mdb");
        const fs::path target = root / "migrated.db";
        WriteAccessFile(source, n);
        const QStringList exporter{"mdb-export", QString::fromStdString(source.string()), "tblContacts"};
        const QStringList migrate{MORLIDAN_MIGRATE, QString::fromStdString(source.string()),
                                  QString::fromStdString(target.string())};
        // One of each untimed, so that both find the file in the cache.
        RunMeasured(exporter);
        RunMeasured(migrate);
        fs::remove(target);
        std::vector<double> exportTimes, migrateTimes, exportPeaks, migratePeaks;
        for (int round = 0; round < runs; ++round) {
            const Measured exported = RunMeasured(exporter);
            const Measured migrated = RunMeasured(migrate);
            fs::remove(target);
            exportTimes.push_back(exported.ms);
            migrateTimes.push_back(migrated.ms);
            exportPeaks.push_back(exported.peakMb);
            migratePeaks.push_back(migrated.peakMb);
        }
        std::vector<double> sortedExport = exportTimes, sortedExportPeaks = exportPeaks;
        Sort(sortedExport);
        Sort(sortedExportPeaks);
        // Record() may move the figures recorded before: each is read as it is made.
        const double exportMs = Record("mdb-export to /dev/null", n, sortedExport, 0).median();
        const Figure migrated = RecordInTurns("morlidan-migrate", n, migrateTimes, exportTimes);
        const double exportPeak = Record("mdb-export peak memory", n, sortedExportPeaks, 0).median();
        // Its "ms" are megabytes: the median of the runs' peaks, as a ratio to mdb-export's.
        const double migratePeak = RecordInTurns("migration peak memory", n, migratePeaks, exportPeaks).median();
        std::fprintf(g_out, " %8d | %13.1f | %10.1f | %4.2fx | %18.1f | %15.1f | %10.1f\n", n, exportMs,
                     migrated.median(), migrated.ratio(), exportPeak, migratePeak, 2 * exportPeak + 16);
        fs::remove(source);
    }
}
} // namespace bench
