#pragma once

#include <filesystem>
#include <vector>

namespace bench {

struct StartupSize {
    int contacts = 0;
    std::filesystem::path folder;
};

// Whole start-ups of the probe (which starts exactly as the program does and
// exits once the filled list is painted), in rounds: for each size, three
// starts on an empty file and three at the size in turns, then the floor's
// read of that size's file, each taken as its best. A start is a process of
// its own, which this machine's slow spells and its scheduling only ever
// make slower. Prints the table. The program's own share at a size is the
// median of the rounds' (start-up there - start-up at 0) / floor.
void MeasureStartup(const std::filesystem::path& emptyFolder, const std::vector<StartupSize>& sizes, int runs);
} // namespace bench
