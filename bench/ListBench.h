#pragma once

#include "Bench.h"

#include <filesystem>

namespace bench {

// The list's reads at one size: the floor's median, and the others each
// with the median of its rounds' ratios to the floor.
struct ListFigures {
    double floor = 0;
    Figure pageCache, openReadClose, readAll, load;
};

// Reads the contact file of the folder (n contacts) in turns, one of each a
// round: the floor, the page-cache read, open-read-close, the program's
// ReadAllContacts and its whole list refill with the paint (LoadContacts).
ListFigures MeasureList(const std::filesystem::path& folder, int n, int repeats);
} // namespace bench
