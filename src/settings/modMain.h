#pragma once

#include <filesystem>
#include <string>

// The database file's name, relative to the settings file's folder unless it
// is an absolute path; empty until
// LoadSettings has run, and empty when the settings file does not name one.
extern std::string strDBName;

// The PostgreSQL server to use instead of the file (a libpq connection URI
// or key=value string), or empty for the file.
extern std::string strServer;

// The settings file: AppConfig.ini in the program's folder, or the file the
// command line named (--config), so that one installed program can serve
// several users, each with settings of their own.
std::filesystem::path SettingsFile();
// Makes SettingsFile() answer with file (made absolute against the current
// folder); an empty path restores AppConfig.ini beside the program.
void UseSettingsFile(const std::filesystem::path& file);

// Reads DBNAME and SERVER of section DB_SETTINGS from SettingsFile() into
// strDBName and strServer. Throws ProfileError when the file exists but cannot
// be read; the caller reports that as a failed connection.
void LoadSettings();
