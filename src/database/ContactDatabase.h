#pragma once

#include "ContactRow.h"
#include "Sqlite.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The contacts file named by AppConfig.ini and the statements on tblContacts.
// Every operation but ConnectDatabase throws DatabaseError on failure; the
// window decides how to report it.
class ContactDatabase {
public:
    static constexpr int kBusyTimeoutMs = 3000;

    // Reads the settings and opens the file. A failure is shown as the
    // connection warning, with the reason on stderr, and the connection stays
    // not open; every later operation then throws that failure, which names
    // the file (the settings file, when that is what failed).
    void ConnectDatabase();
    bool isOpen() const { return cnContacts.isOpen(); }
    // The contact file opened, or to be opened.
    const std::string& path() const { return m_path; }

    // Hands every row of tblContacts to onRow, in store order. The views are
    // valid only during the call.
    void ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow);

    // Adds a contact and returns the IDNo the database gave it.
    ContactId InsertContact(std::string_view name, std::string_view number);
    // Sets the name and number of the contact with this id; a column given as
    // nothing keeps its stored value as it is, byte for byte. Returns whether
    // the contact was there to change.
    bool UpdateContact(const ContactId& id, std::optional<std::string_view> name,
                       std::optional<std::string_view> number);
    void DeleteContact(const ContactId& id);
    void DeleteAllContacts();
    // Update and delete throw, writing nothing, for an id that does not tell
    // one contact from the others: a Null, or one that several rows share.

    // Opens the file at path as ConnectDatabase does, but throws on failure.
    void openFile(const std::string& path);

    // The engine's connection, for tests that bend it (an authorizer, say).
    const Connection& connection() const { return cnContacts; }

private:
    // The connection, on the file that is at the path now: a file moved away
    // or replaced (a restored backup, a sync tool) is opened anew, and a file
    // that is gone is reported as such.
    Connection& Current();
    // Runs a write on the current file; one that finds its file replaced in
    // the middle is run once more on the new one.
    template <typename Write>
    auto OnCurrentFile(Write&& write);

    Connection cnContacts;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::optional<DatabaseError> m_connectFailure;
};

// The contact file's path: the program's folder as it is, then the name from
// the settings, whose backslashes are folder separators.
std::string DataSourcePath(const std::string& programDirectory, const std::string& databaseName);

// Whether the file's first bytes are those of a Jet (Access .mdb) or ACE
// database: a contact file kept in the old format, to be brought over.
bool LooksLikeJetFile(const std::string& path);
