#pragma once

#include <string>

// The database file's name, relative to the program's folder; empty until
// LoadSettings has run, and empty when the settings file does not name one.
extern std::string strDBName;

// The PostgreSQL server to use instead of the file (a libpq connection URI
// or key=value string), or empty for the file.
extern std::string strServer;

// Reads DBNAME and SERVER of section DB_SETTINGS from AppConfig.ini in the
// program's folder into strDBName and strServer. Throws ProfileError when the file exists but cannot
// be read; the caller reports that as a failed connection.
void LoadSettings();
