#pragma once

#include "ContactRow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the contacts live: the contact file beside the program, or a
// PostgreSQL server that several computers share. The window talks to this
// and nothing else. Every operation throws DatabaseError on failure, which
// the window reports.
class ContactStore {
public:
    virtual ~ContactStore() = default;

    virtual bool isOpen() const = 0;
    // The file's path, or the server and database, for messages (never a password).
    virtual std::string location() const = 0;

    // Hands every contact to onRow, in the place's order (the file's store
    // order; IDNo order on a server). The views are valid only during the call.
    virtual void ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow) = 0;
    // Adds a contact and returns the IDNo the place gave it.
    virtual ContactId InsertContact(std::string_view name, std::string_view number) = 0;
    // Sets the name and number of the contact with this id; a column given as
    // nothing keeps its stored value. Returns whether the contact was there.
    virtual bool UpdateContact(const ContactId& id, std::optional<std::string_view> name,
                               std::optional<std::string_view> number)
        = 0;
    virtual void DeleteContact(const ContactId& id) = 0;
    virtual void DeleteAllContacts() = 0;
};

// Reads the settings and connects to the place they name: the server of
// SERVER= when it is set, otherwise the file of DBNAME. A failure is shown as
// the connection warning, with the reason on stderr; the store returned is
// then not open, and each of its operations throws that failure, which names
// the file or the server (or the settings file, when that is what failed).
std::unique_ptr<ContactStore> ConnectDatabase();
