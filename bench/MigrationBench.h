#pragma once

#include <filesystem>
#include <vector>

namespace bench {

// morlidan-migrate bringing over generated Access files of each size, beside
// mdb-export reading the same table into /dev/null: both whole processes, in
// turns, their times and their peak resident memory. Prints its table.
void MeasureMigration(const std::filesystem::path& root, const std::vector<int>& sizes, int runs);
} // namespace bench
