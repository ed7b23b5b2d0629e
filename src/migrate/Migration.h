#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// Bringing a Jet (.mdb) contact file over to a new contact file of this
// program, and pointing the settings at it.

class MigrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MigrationOptions {
    // Bring over the rows that can be read from a damaged file, rather than refuse it.
    bool salvage = false;
    // Point AppConfig.ini in the target's folder at the target (the old one kept as a backup).
    bool settings = false;
};

struct MigrationSummary {
    std::int64_t contacts = 0; // brought over
    std::int64_t stored = 0;   // the number of contacts the source says it holds
    std::int64_t nextId = 1;   // what the next contact added will get
    std::string backup;        // where the old settings were kept, if they were
};

// Writes every contact of source's tblContacts, with its IDNo, into a new
// contact file at target, so that the next contact added gets the id the Jet
// file would have given; with options.settings also points AppConfig.ini
// beside it at target. target must not exist; it appears whole or not at all
// (written beside it under another name, held locked, then renamed into
// place), readable and writable by its owner only. A failure, or any signal
// that ends the tool (SIGINT, SIGTERM, SIGPIPE, SIGQUIT, ...), changes nothing: no target, the settings as they were,
// nothing left beside them; a file left by a killed run is removed by the next run on the same target. progress, if
// given, hears the count of contacts read so far now and then. Throws MigrationError.
MigrationSummary MigrateContacts(const std::filesystem::path& source, const std::filesystem::path& target,
                                 const std::function<void(std::int64_t)>& progress = {},
                                 const MigrationOptions& options = {});

// The lock file Access keeps beside a database it has open (NAME.ldb beside
// NAME.mdb), when there is one: the file may be in use, and change while it
// is read.
std::optional<std::filesystem::path> LockFileBeside(const std::filesystem::path& source);

// The settings text with DBNAME of [DB_SETTINGS] set to fileName, every other
// line as it was (a new text when content is empty), in the encoding the
// text came in (UTF-8, or UTF-16 with its byte-order mark). Lines end as the
// program's settings reader ends them: at LF, CR LF or a CR alone; the line
// changed is the one the program's reader takes (FindProfileKey).
std::string SettingsPointingAt(const std::string& content, const std::string& fileName);
