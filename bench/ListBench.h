#pragma once

#include "Bench.h"

#include <filesystem>

namespace bench {

// The list's reads at one size: the floor's median, and the others each
// with the median of its rounds' ratios to the floor.
struct ListFigures {
    double floor = 0;
    Figure pageCache, openReadClose, readAll, load;
    // The longest the window's thread is busy at a time while the list
    // follows a write made by another connection (the median of the rounds'),
    // against the floor.
    Figure stall;
};

// Reads the contact file of the folder (n contacts) in turns, one of each a
// round: the floor, the page-cache read, open-read-close, the program's
// ReadAllContacts and its whole list refill with the paint (LoadContacts);
// then the window following other connections' writes by itself.
ListFigures MeasureList(const std::filesystem::path& folder, int n, int repeats);
} // namespace bench
