#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

// Bringing a Jet (.mdb) contact file over to a new contact file of this
// program, and pointing the settings at it.

class MigrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MigrationSummary {
    std::int64_t contacts = 0;
    std::int64_t nextId = 1; // what the next contact added will get
};

// Writes every contact of source's tblContacts, with its IDNo, into a new
// contact file at target, so that the next contact added gets the id the Jet
// file would have given. target must not exist; it appears whole or not at
// all (written beside it under another name, then renamed into place), and
// readable and writable by its owner only. progress, if given, hears the
// count of contacts read so far now and then. Throws MigrationError.
MigrationSummary MigrateContacts(const std::filesystem::path& source, const std::filesystem::path& target,
                                 const std::function<void(std::int64_t)>& progress = {});

// The settings text with DBNAME of [DB_SETTINGS] set to fileName, every other
// line as it was (a new text when content is empty), in the encoding the
// text came in (UTF-8, or UTF-16 with its byte-order mark).
std::string SettingsPointingAt(const std::string& content, const std::string& fileName);

// Points AppConfig.ini in folder at fileName, keeping the old one as
// AppConfig.ini.bak. Throws MigrationError.
void PointSettingsAt(const std::filesystem::path& folder, const std::string& fileName);
