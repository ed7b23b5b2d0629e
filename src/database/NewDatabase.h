#pragma once

#include <filesystem>
#include <string>

// Creates an empty contact file at path, readable and writable by its owner
// only. Refuses to touch a file that already exists. Returns an empty text on
// success, otherwise the reason it failed (and no file is left behind).
std::string CreateContactDatabase(const std::filesystem::path& path);

// Writes the contact file's schema into the empty file at path, which its
// caller has just created (and may hold locked). Returns an empty text on
// success, otherwise the reason it failed.
std::string WriteContactSchema(const std::filesystem::path& path);

// Creates tblContacts on the PostgreSQL server and database that connection
// names (a libpq URI or key=value string), with its change trigger. Refuses a
// connection string with a password in it, and a database that has the table
// already. Returns an empty text on success, otherwise the reason it failed.
std::string CreateServerContactTable(const std::string& connection);

// Gives an existing tblContacts on a server the trigger that tells every
// program showing the list of each change, so that its list follows others'
// changes by itself; a trigger there already is made anew. Returns an empty
// text on success, otherwise the reason it failed.
std::string AddServerChangeTrigger(const std::string& connection);
