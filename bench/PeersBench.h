#pragma once

#include <filesystem>

namespace bench {

// What Qt offers for such a list, filled from the same file: a QTreeWidget
// filled item by item, and a QSqlTableModel on a QTableView, every row
// fetched; each painted. Medians of repeats runs, in milliseconds.
double TreeWidgetFill(const std::filesystem::path& file, int n, int repeats, double floor);
double SqlTableModelFill(const std::filesystem::path& file, int n, int repeats, double floor);

// Resident bytes per contact once the list is filled: "ours", "treewidget"
// or "sqlmodel", each measured in a fresh process of this program.
double MemoryPerContact(const char* self, const char* kind, const std::filesystem::path& folder);
// That fresh process's work; prints the figure. Returns the exit status.
int MeasureMemory(const char* kind, const std::filesystem::path& folder);

// The window's peak memory while it starts on the program folder (a contact
// file, or SERVER=), in bytes per contact over the window before its list was
// filled, measured in a fresh process of this program.
double PeakPerContact(const std::filesystem::path& folder);
// That fresh process's work; prints the figure. Returns the exit status.
int MeasurePeak(const std::filesystem::path& folder);
} // namespace bench
