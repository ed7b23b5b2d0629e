#pragma once

#include <string>

namespace bench {

// The list from a PostgreSQL server at n contacts (a database of its own on
// the server given by a libpq connection string without dbname): the bare
// libpq read, ReadAllContacts and LoadContacts, in turns; then Save and
// Delete, each the whole command, against the bare libpq INSERT and DELETE
// with their commit. Prints its lines.
void MeasureServer(const std::string& server, int n, int repeats);
} // namespace bench
