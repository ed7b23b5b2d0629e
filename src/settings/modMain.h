#pragma once

#include <string>

// The database file's name, relative to the program's folder; empty until
// LoadSettings has run, and empty when the settings file does not name one.
extern std::string strDBName;

// Reads DBNAME of section DB_SETTINGS from AppConfig.ini in the program's
// folder into strDBName. Throws ProfileError when the file exists but cannot
// be read; the caller reports that as a failed connection.
void LoadSettings();
