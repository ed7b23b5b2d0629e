#pragma once

#include "ContactRow.h"
#include "DatabaseError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A contact's name and number, as the place stores them (bytes as read).
struct StoredText {
    std::string name;
    std::string number;
    friend bool operator==(const StoredText&, const StoredText&) = default;
};

// What an edit found where it was to be saved.
struct EditResult {
    enum class Outcome { Saved, ChangedMeanwhile, DeletedMeanwhile };
    Outcome outcome = Outcome::Saved;
    // ChangedMeanwhile: the contact as it is stored now.
    StoredText now;
};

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
    // About how many bytes a whole read delivers, where that is cheap to
    // tell (the file's size); 0 where it is not. Only a hint: a list sizes
    // its first fill by it instead of growing a step at a time.
    virtual std::size_t ReadSizeHint() const { return 0; }
    // Adds a contact and returns the IDNo the place gave it.
    virtual ContactId InsertContact(std::string_view name, std::string_view number) = 0;
    // Sets the name and number of the contact with this id, but only while it
    // still holds the name and number it was shown with: the comparison is
    // part of the same statement, so another computer's change made meanwhile
    // is never overwritten unseen. A column given as nothing keeps its stored
    // value. A stored Null compares as an empty text.
    virtual EditResult UpdateContact(const ContactId& id, const StoredText& shown, std::optional<std::string_view> name,
                                     std::optional<std::string_view> number)
        = 0;
    // Deletes the contact with this id; given shown, only while it still
    // holds that (as UpdateContact compares it), and otherwise says how it
    // is stored now. One deleted meanwhile is no error (DeletedMeanwhile).
    virtual EditResult DeleteContact(const ContactId& id, const std::optional<StoredText>& shown = std::nullopt) = 0;
    virtual void DeleteAllContacts() = 0;

    // Whether tblContacts may have been changed by anyone but this store since this store last read it
    // whole (ReadAllContacts); this store's own writes since then do not count. Cheap enough to call
    // before every write and on a one-second timer. A store that cannot tell answers true.
    virtual bool ChangedElsewhere() = 0;
    // Whether ChangedElsewhere() can answer false at the moment: always for
    // the file; on a server only while it listens for the table's change
    // notifications. Without that, others' changes show at the next command.
    virtual bool WatchesChanges() const { return false; }

    // What this store's last successful write did to the rows as ReadAllContacts gives them, where
    // the store can tell exactly: then a list of those rows can follow the write without reading
    // them all again. Unknown whenever it cannot tell (a table whose order or triggers it cannot
    // foresee, say); a write that fails leaves Unknown too.
    struct RowChange {
        enum class Kind {
            Unknown,
            Appended, // one contact added, after every other one
            Replaced, // one contact's name and number changed, in its place
            Removed,  // one contact deleted, no other
            Cleared,  // every contact deleted
        };
        Kind kind = Kind::Unknown;
        ContactId id;     // Appended, Replaced, Removed: the contact written
        std::string name; // Appended, Replaced: its texts as a read gives them
        std::string number;
    };
    virtual RowChange LastWrite() const { return {}; }

    // Following others' changes away from the window's thread: what opens a
    // second connection to the same place, called on a thread of its own,
    // where its ReadAllContacts then runs while this store goes on serving
    // the window. None where the place offers none; the list then follows
    // on this store.
    // Its waits for another program's lock end as soon as givenUp() says so
    // (the window closing), not when the lock wait runs out.
    using ReaderOpener = std::function<std::unique_ptr<ContactStore>(std::function<bool()> givenUp)>;
    virtual ReaderOpener OpensReader() const { return {}; }
    // Where this store's view of the table stands, taken just before a
    // reader's whole read begins; AdoptRead(mark), once that read is shown,
    // takes it as this store's own last whole read: ChangedElsewhere then
    // counts from the mark (a change made meanwhile is read once more).
    virtual std::int64_t ReadMark() { return 0; }
    virtual void AdoptRead(std::int64_t /*mark*/) {}

    // Hands the changes made elsewhere since the last read to apply, as
    // rows to replace (or add, where not listed) and remove, where the
    // store can tell them without reading every row; false where it cannot,
    // and then a whole read is due. ChangedElsewhere() answers false after it.
    virtual bool FollowChanges(const std::function<bool(const RowChange&)>& /*apply*/) { return false; }
};

// Reads the settings and connects to the place they name: the server of
// SERVER= when it is set, otherwise the file of DBNAME. A failure is shown as
// the connection warning, with the reason on stderr; the store returned is
// then not open, and each of its operations throws that failure, which names
// the file or the server (or the settings file, when that is what failed).
std::unique_ptr<ContactStore> ConnectDatabase();
// The same in two halves, for a connection made away from the window (on a
// thread of its own while the window is built): ConnectOrThrow shows
// nothing and throws the failure as a DatabaseError; ReportConnectFailure
// then shows it as ConnectDatabase does, and returns the store not open.
std::unique_ptr<ContactStore> ConnectOrThrow();
std::unique_ptr<ContactStore> ReportConnectFailure(const DatabaseError& failure);
