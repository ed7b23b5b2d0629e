#pragma once

#include <filesystem>

namespace bench {

// morlidan-migrate bringing over the 20,000-contact Access fixture, as a
// ratio to mdb-export reading the same table into /dev/null; both whole
// processes. Prints its line.
void MeasureMigration(const std::filesystem::path& root, int runs);
} // namespace bench
