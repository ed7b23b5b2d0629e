#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the program makes of a libpq connection string (SERVER=, or
// morlidan-newdb's argument) before it connects, together with the service
// it names (service= or PGSERVICE) as libpq reads it from the service files.
struct ServerSettings {
    // A server reached over the network with no sslmode chosen anywhere
    // (the string, the service, PGSSLMODE): the program asks for
    // sslmode=verify-full, so that a password never goes out in clear text
    // nor to another server.
    bool defaultEncryption = false;
    // The server options asked for (-c name=value ...): of the string, its
    // service or PGOPTIONS, the first of these that has any.
    std::string options;
    // Seconds to wait for a connection: likewise, else PGCONNECT_TIMEOUT; empty for none named.
    std::string connectTimeout;
    // How long a command waits for a lock another computer holds, and how
    // long a statement may run: 3 and 15 seconds unless the options name
    // lock_timeout or statement_timeout (nothing: no limit, as 0 asks). The
    // program sets them in each command's own transaction (SET LOCAL), so
    // that they hold through a connection pooler too, which may refuse or
    // drop start-up options.
    std::optional<std::chrono::milliseconds> lockTimeout = std::chrono::milliseconds(3000);
    std::optional<std::chrono::milliseconds> statementTimeout = std::chrono::milliseconds(15000);
};

// The statements that set the limits in the transaction just begun.
std::string SetLimitsSql(const ServerSettings& settings);

// Reads connection as libpq will; throws DatabaseError (28000) when it, or
// the service it names, holds a password where the program must not take
// one, and (08P01) when it or the service cannot be read. `what` names the
// string in messages; the string itself is never quoted.
ServerSettings CheckServerSettings(const std::string& connection, std::string_view what = "the SERVER setting");

// Only the password checks of CheckServerSettings.
void RefusePasswordIn(const std::string& connection, std::string_view what = "the SERVER setting");

// A text from the server or from libpq, fit to be shown: one that quotes a
// setting holding what looks like a password is replaced by a plain note.
std::string CheckedServerText(std::string text);
