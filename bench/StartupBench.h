#pragma once

#include <filesystem>
#include <vector>

namespace bench {

struct StartupSize {
    int contacts = 0;
    std::filesystem::path folder;
    double floor = 0; // the floor's median at this size
};

// Whole start-ups of the probe (which starts exactly as the program does and
// exits once the filled list is painted) on an empty file and at each size,
// in turns, one start of each a round. Prints the table; the program's own
// share at a size is (start-up there - start-up at 0) / floor.
void MeasureStartup(const std::filesystem::path& emptyFolder, const std::vector<StartupSize>& sizes, int runs);
} // namespace bench
