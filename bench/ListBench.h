#pragma once

#include <filesystem>

namespace bench {

// The list's reads at one size, each the median of its runs.
struct ListFigures {
    double floor = 0, pageCache = 0, openReadClose = 0, readAll = 0, load = 0;
};

// Reads the contact file of the folder (n contacts) in turns, one of each a
// round: the floor, the page-cache read, open-read-close, the program's
// ReadAllContacts and its whole list refill with the paint (LoadContacts).
ListFigures MeasureList(const std::filesystem::path& folder, int n, int repeats);
} // namespace bench
