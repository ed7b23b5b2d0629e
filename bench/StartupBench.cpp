/*
 * Times child processes from launch to exit and prints their medians as a table. MeasureStartup
 * alternates starts on the empty folder with starts at each size, so that a slow spell tends to
 * fall on both. Each round adds one best time per size to the lists, and these are sorted and
 * recorded only after the last round. The empty folder's figure comes first, because the other
 * rows are divided by its median.
 */
#include "StartupBench.h"

#include "Bench.h"
#include "Floors.h"

#include <QProcess>
#include <QString>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace bench {
namespace {
double StartOnce(const fs::path& folder)
{
    const fs::path probe = folder / "morlidan-startup-probe";
    // The program looks for its settings beside itself, so the probe runs from a copy in the
    // folder being measured. Copying stays outside the timed part; a copy already there is used as
    // it is.
    if (!fs::exists(probe))
        fs::copy_file(MORLIDAN_STARTUP_PROBE, probe);
    return TimeOnce([&] {
        QProcess child;
        child.start(QString::fromStdString(probe.string()), {});
        // waitForFinished also returns false when the process never started or ran past two
        // minutes; throwing keeps a failed start out of the figures.
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            throw std::runtime_error("the start-up probe failed: " + child.readAllStandardError().toStdString());
    });
}
} // namespace

void MeasureStartup(const fs::path& emptyFolder, const std::vector<StartupSize>& sizes, int runs)
{
    constexpr int kAttempts = 3;
    std::vector<std::unique_ptr<Floor>> floors;
    floors.reserve(sizes.size());
    for (const StartupSize& size : sizes)
        floors.push_back(std::make_unique<Floor>(size.folder / "contacts.db"));
    std::vector<double> empty;
    std::vector<std::vector<double>> full(sizes.size()), shares(sizes.size());
    for (int round = 0; round < runs; ++round)
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            double atZero = std::numeric_limits<double>::infinity(), atSize = atZero, floor = atZero;
            for (int attempt = 0; attempt < kAttempts; ++attempt) {
                atZero = std::min(atZero, StartOnce(emptyFolder));
                atSize = std::min(atSize, StartOnce(sizes[i].folder));
            }
            // The floor's first read after another process ran finds the
            // processor's caches cold; the others are the floor as the
            // list's figures take it.
            floors[i]->read();
            for (int attempt = 0; attempt < kAttempts; ++attempt)
                floor = std::min(floor, TimeOnce([&] { floors[i]->read(); }));
            empty.push_back(atZero);
            full[i].push_back(atSize);
            // With 130 ms at the size, 100 ms at zero and a floor of 10 ms the share is 3. Where
            // noise makes the empty start the slower one, it counts as 0 rather than negative.
            shares[i].push_back(std::max(0.0, atSize - atZero) / floor);
        }
    Sort(empty);
    const double atZero = Record("start-up", 0, empty, 0).median();
    std::fprintf(g_out,
                 "\nStart-up, whole process until the filled list is painted (median of %d rounds, each the best of %d "
                 "starts)\n",
                 runs, kAttempts);
    std::fprintf(g_out, "%9s | %10s | %16s | %s\n", "contacts", "start-up ms", "ratio to 0 contacts",
                 "(start-up - start-up at 0) / floor, median of the rounds");
    std::fprintf(g_out, "%9d | %10.1f | %16s | %s\n", 0, atZero, "1.00x", "-");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Sort(full[i]);
        Figure& f = Record("start-up", sizes[i].contacts, full[i], 0);
        f.roundRatio = MedianOfAll(shares[i]);
        std::fprintf(g_out, "%9d | %10.1f | %15.2fx | %.2fx\n", sizes[i].contacts, f.median(), f.median() / atZero,
                     f.roundRatio);
    }
}
} // namespace bench
