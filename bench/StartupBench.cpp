#include "StartupBench.h"

#include "Bench.h"

#include <QProcess>
#include <QString>

#include <algorithm>
#include <stdexcept>

namespace bench {
namespace {
double StartOnce(const fs::path& folder)
{
    const fs::path probe = folder / "morlidan-startup-probe";
    if (!fs::exists(probe))
        fs::copy_file(MORLIDAN_STARTUP_PROBE, probe);
    return TimeOnce([&] {
        QProcess child;
        child.start(QString::fromStdString(probe.string()), {});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            throw std::runtime_error("the start-up probe failed: " + child.readAllStandardError().toStdString());
    });
}
} // namespace

void MeasureStartup(const fs::path& emptyFolder, const std::vector<StartupSize>& sizes, int runs)
{
    // In turns, so that the machine's own ups and downs fall on the empty
    // and the full start alike.
    std::vector<std::vector<double>> times(sizes.size() + 1);
    for (int round = 0; round < runs; ++round) {
        times[0].push_back(StartOnce(emptyFolder));
        for (std::size_t i = 0; i < sizes.size(); ++i)
            times[i + 1].push_back(StartOnce(sizes[i].folder));
    }
    for (auto& t : times)
        Sort(t);
    const double atZero = Record("start-up", 0, times[0], 0).median();
    std::fprintf(g_out, "\nStart-up, whole process until the filled list is painted (median of %d runs)\n", runs);
    std::fprintf(g_out, "%9s | %10s | %16s | %s\n", "contacts", "start-up ms", "ratio to 0 contacts",
                 "(start-up - start-up at 0) / floor");
    std::fprintf(g_out, "%9d | %10.1f | %16s | %s\n", 0, atZero, "1.00x", "-");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Figure& f = Record("start-up", sizes[i].contacts, times[i + 1], 0);
        f.shareRatio = std::max(0.0, f.median() - atZero) / sizes[i].floor;
        std::fprintf(g_out, "%9d | %10.1f | %15.2fx | %.2fx\n", sizes[i].contacts, f.median(), f.median() / atZero,
                     f.shareRatio);
    }
}
} // namespace bench
