#pragma once

#include "ContactRow.h"
#include "Sqlite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The contacts file named by AppConfig.ini and the statements on tblContacts.
// Every operation but ConnectDatabase throws DatabaseError on failure; the
// window decides how to report it.
class ContactDatabase {
public:
    static constexpr int kBusyTimeoutMs = 3000;

    // Reads the settings and opens the file. A failure is shown as the
    // connection warning, with the reason on stderr, and the connection stays
    // not open; nothing is thrown.
    void ConnectDatabase();
    bool isOpen() const { return cnContacts.isOpen(); }

    // Hands every row of tblContacts to onRow, in store order. The views are
    // valid only during the call.
    void ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow) const;

    // Adds a contact and returns the IDNo the database gave it.
    std::int64_t InsertContact(std::string_view name, std::string_view number);
    // Returns whether a contact with that id was there to change.
    bool UpdateContact(std::int64_t id, std::string_view name, std::string_view number);
    void DeleteContact(std::int64_t id);
    void DeleteAllContacts();

    // Opens the file at path as ConnectDatabase does, but throws on failure.
    void openFile(const std::string& path);

    // The engine's connection, for tests that bend it (an authorizer, say).
    const Connection& connection() const { return cnContacts; }

private:
    Connection cnContacts;
};

// The connection string the program builds for its data file, and the file
// path taken back out of it (backslashes read as path separators).
std::string ConnectionString(const std::string& programDirectory, const std::string& databaseName);
std::string DataSourcePath(std::string_view connectionString);
