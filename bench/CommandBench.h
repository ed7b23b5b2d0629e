#pragma once

#include "Bench.h"

#include <filesystem>

namespace bench {

// Save, Delete and Clear Records at one size, each the median of its runs,
// next to the engine's bare statement and commit doing the same write.
// Each command's ratio is the median of its rounds' ratios to the bare
// statement timed in the same round.
struct CommandFigures {
    double bareInsert = 0, bareDelete = 0, bareClear = 0;
    Figure insertAlone, save, remove, clear;
};

// The folder's contact file (n contacts) is copied twice: one copy for the
// window, one for the bare statements, so that neither sees the other's
// writes as a change made elsewhere.
CommandFigures MeasureCommands(const std::filesystem::path& root, const std::filesystem::path& folder, int n,
                               int repeats);
} // namespace bench
