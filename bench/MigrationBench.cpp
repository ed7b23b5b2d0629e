#include "MigrationBench.h"

#include "Bench.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace bench {

// Bringing the 20,000-contact Access file over, next to the library's own
// export of the same table to nowhere: the read alone, as the tool's floor.
void MeasureMigration(const std::filesystem::path& root, int runs)
{
    const QString source = QStringLiteral(MORLIDAN_JET_FIXTURES "/contacts-20000.mdb");
    const std::filesystem::path target = root / "migrated.db";
    std::fprintf(g_out, "\nBringing over an Access file of 20000 contacts (median of %d runs)\n", runs);
    if (QStandardPaths::findExecutable(QStringLiteral("mdb-export")).isEmpty()) {
        std::fprintf(g_out, "  mdb-export is not installed (Debian package mdbtools): not measured\n");
        return;
    }
    std::vector<double> exportTimes, migrateTimes;
    for (int round = 0; round < 2; ++round) { // the second round, with both files cached
        exportTimes = CommandTimes(QStringLiteral("mdb-export"), {source, QStringLiteral("tblContacts")}, runs);
        migrateTimes = CommandTimes(QStringLiteral(MORLIDAN_MIGRATE), {source, QString::fromStdString(target.string())},
                                    runs, [&] { std::filesystem::remove(target); });
    }
    const double exportMs = Record("mdb-export to /dev/null", 20000, exportTimes, 0).median();
    const Figure& migrate = Record("morlidan-migrate", 20000, migrateTimes, exportMs);
    std::fprintf(g_out, "  mdb-export to /dev/null: %.1f ms; morlidan-migrate: %.1f ms; ratio %.2fx\n", exportMs,
                 migrate.median(), migrate.ratio());
}
} // namespace bench
