#pragma once

#include <filesystem>

namespace bench {

// Save, Delete and Clear Records at one size, each the median of its runs,
// next to the engine's bare statement and commit doing the same write.
struct CommandFigures {
    double bareInsert = 0, insertAlone = 0, save = 0;
    double bareDelete = 0, remove = 0;
    double bareClear = 0, clear = 0;
};

// The folder's contact file (n contacts) is copied twice: one copy for the
// window, one for the bare statements, so that neither sees the other's
// writes as a change made elsewhere.
CommandFigures MeasureCommands(const std::filesystem::path& root, const std::filesystem::path& folder, int n,
                               int repeats);
} // namespace bench
