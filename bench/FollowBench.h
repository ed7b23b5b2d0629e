#pragma once

#include <string>

namespace bench {

// A window showing n contacts from a PostgreSQL server (a database of its
// own on the server given by a libpq connection string without dbname)
// while a second client commits a change (an INSERT or an UPDATE, in turns)
// rate times a second for seconds: the rows the server reads per change for
// the window (as pg_stat counts them, on tblContacts and its change log,
// the second client's own reads taken away), the longest the window's thread
// stayed away from its event loop, and the share of a core it used. Prints
// its lines and records the three figures.
void MeasureFollowing(const std::string& server, int n, int seconds, int rate);
} // namespace bench
