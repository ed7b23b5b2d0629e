#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace bench {

struct Finish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, Finish>;

// A bare libpq connection of the benchmark's own; throws where there is none.
Connection Connect(const std::string& connection);

// The list from a PostgreSQL server at n contacts (a database of its own on
// the server given by a libpq connection string without dbname): the bare
// libpq read, ReadAllContacts and LoadContacts, in turns; then Save and
// Delete, each the whole command, against the bare libpq INSERT and DELETE
// with their commit. Prints its lines.
void MeasureServer(const std::string& server, int n, int repeats);
} // namespace bench
