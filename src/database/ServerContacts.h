#pragma once

#include "ContactStore.h"
#include "ServerConnection.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The contacts on a PostgreSQL server, in its table tblContacts (IDNo bigint
// generated always as identity primary key, ConName text, ContactNo text).
// Every value is a bound parameter. A connection lost meanwhile is made again
// by the next operation; one the server closed while the program sat idle is
// made again at once, and the command run on it.
class ServerContacts : public ContactStore {
public:
    // Connects with a libpq connection string (a URI or key=value pairs);
    // throws DatabaseError naming the server, for a string that carries a
    // password too.
    explicit ServerContacts(const std::string& connection);
    ~ServerContacts() override;

    bool isOpen() const override;
    std::string location() const override { return m_server.location(); }

    void ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow) override;
    ContactId InsertContact(std::string_view name, std::string_view number) override;
    EditResult UpdateContact(const ContactId& id, const StoredText& shown, std::optional<std::string_view> name,
                             std::optional<std::string_view> number) override;
    EditResult DeleteContact(const ContactId& id, const std::optional<StoredText>& shown = std::nullopt) override;
    void DeleteAllContacts() override;
    // Where the table has the change trigger (morlidan-newdb --server makes
    // it), the store listens on kChangeChannel; a notification from another
    // connection, or a connection made again, means changed.
    bool ChangedElsewhere() override;
    bool WatchesChanges() const override;
    // Described only on a table whose rows change as the statements say and
    // nothing more, looked up once a connection with the change trigger;
    // never for a write that failed, met a connection made again, or had to
    // ask whether an earlier Save committed.
    RowChange LastWrite() const override { return m_lastWrite; }
    // Where the table has the change log: the rows others changed since the
    // last read, each as a Replaced (the row as it is now) or a Removed, in
    // IDNo order; false where a whole read is wanted instead (too many, all
    // cleared, the log pruned past the last read, or apply said so).
    bool FollowChanges(const std::function<bool(const RowChange&)>& apply) override;

    // The channel the table's change trigger notifies, the trigger's name
    // (the one on INSERT; UPDATE, DELETE and TRUNCATE have theirs, by the
    // same name and a suffix), and the statements that make them (in one
    // transaction). Besides notifying, the trigger writes the id of each row a
    // statement changed to tblcontacts_changes, with the statement's
    // transaction (a Null id: more rows than are worth listing, or all of
    // them), so that a list takes in only the rows that changed, and follows
    // without notifications where they do not come (through a pooler).
    // Entries older than ten minutes are pruned on the way.
    static constexpr const char* kChangeChannel = "tblcontacts_changed";
    static constexpr const char* kChangeTrigger = "tblcontacts_changed";
    static constexpr const char* kChangeTriggerNames[4]
        = {"tblcontacts_changed", "tblcontacts_changed_update", "tblcontacts_changed_delete",
           "tblcontacts_changed_truncate"};
    static constexpr const char* kChangeLogTable = "tblcontacts_changes";
#define MORLIDAN_CHANGE_FUNCTION_BODY                                                                                  \
    " BEGIN BEGIN IF TG_OP = 'TRUNCATE' THEN INSERT INTO tblcontacts_changes (idno) VALUES (NULL); "                   \
    "ELSIF TG_OP = 'INSERT' THEN INSERT INTO tblcontacts_changes (idno) SELECT IDNo FROM changed_new; "                \
    "ELSIF (SELECT count(*) FROM changed_old) > 1000 THEN INSERT INTO tblcontacts_changes (idno) VALUES (NULL); "      \
    "ELSIF TG_OP = 'DELETE' THEN INSERT INTO tblcontacts_changes (idno) SELECT IDNo FROM changed_old; "                \
    "ELSE INSERT INTO tblcontacts_changes (idno) SELECT IDNo FROM changed_old UNION SELECT IDNo FROM changed_new; "    \
    "END IF; EXCEPTION WHEN undefined_table THEN INSERT INTO tblcontacts_changes (idno) VALUES (NULL); END; "          \
    "PERFORM pg_notify('tblcontacts_changed', ''); "                                                                   \
    "IF random() < 0.01 THEN DELETE FROM tblcontacts_changes WHERE at < now() - interval '10 minutes'; END IF; "       \
    "RETURN NULL; END "
    static constexpr const char* kChangeTriggerSql
        = "CREATE TABLE IF NOT EXISTS tblcontacts_changes (xid bigint NOT NULL DEFAULT txid_current(), idno bigint, "
          "at timestamptz NOT NULL DEFAULT now()); "
          "CREATE INDEX IF NOT EXISTS tblcontacts_changes_xid ON tblcontacts_changes (xid); "
          "CREATE INDEX IF NOT EXISTS tblcontacts_changes_at ON tblcontacts_changes (at); "
          "CREATE OR REPLACE FUNCTION tblcontacts_changed() RETURNS trigger LANGUAGE plpgsql AS "
          "$$" MORLIDAN_CHANGE_FUNCTION_BODY "$$; "
          "CREATE TRIGGER tblcontacts_changed AFTER INSERT ON tblContacts REFERENCING NEW TABLE AS changed_new "
          "FOR EACH STATEMENT EXECUTE FUNCTION tblcontacts_changed(); "
          "CREATE TRIGGER tblcontacts_changed_update AFTER UPDATE ON tblContacts "
          "REFERENCING OLD TABLE AS changed_old NEW TABLE AS changed_new "
          "FOR EACH STATEMENT EXECUTE FUNCTION tblcontacts_changed(); "
          "CREATE TRIGGER tblcontacts_changed_delete AFTER DELETE ON tblContacts REFERENCING OLD TABLE AS changed_old "
          "FOR EACH STATEMENT EXECUTE FUNCTION tblcontacts_changed(); "
          "CREATE TRIGGER tblcontacts_changed_truncate AFTER TRUNCATE ON tblContacts "
          "FOR EACH STATEMENT EXECUTE FUNCTION tblcontacts_changed()";
    // The body of the trigger's function, as the server keeps it: a trigger
    // running exactly this after a statement changes no row of tblContacts.
    static constexpr const char* kChangeFunctionBody = MORLIDAN_CHANGE_FUNCTION_BODY;
    // The body of the first version's function, which only notified.
    static constexpr const char* kNotifyOnlyFunctionBody
        = " BEGIN PERFORM pg_notify('tblcontacts_changed', ''); RETURN NULL; END ";
#undef MORLIDAN_CHANGE_FUNCTION_BODY

private:
    using Parameters = ServerConnection::Parameters;
    using Reconnect = ServerConnection::Reconnect;
    using RowHandler = ServerConnection::RowHandler;
    // RunCommand on the connection; a write keeps its transaction's id as
    // the store's own (NoteOwnTransaction).
    ServerResult RunCommand(const char* sql, const Parameters& parameters = {}, const RowHandler* onRow = nullptr,
                            bool write = false);

    // Listens for the table's change notifications on the connection of now,
    // where the table has the trigger, and looks whether the table is plain
    // (IsPlainOnThisConnection); done once a connection.
    void ListenForChanges();
    // Whether notifications tell every change since the last whole read:
    // not through a pooler, which may lend the session's server to others.
    bool ListeningNow() const;

    // The change log (ServerChanges.cpp): whether the table has it, looked up
    // with the trigger; whether the connection of now has a snapshot of a
    // read to follow on from; that snapshot taken; whether the log holds
    // others' changes since; the id of the write's transaction kept.
    void LookForChangeLog();
    bool LoggedNow() const;
    void Synced(std::string snapshot);
    bool ChangesLogged();
    void NoteOwnTransaction();
    // Whether tblContacts, as looked up on the connection of now, is a table
    // whose rows a write changes as its statement says and nothing more, in
    // an order a read foresees: a real table (not a view, a partitioned or an
    // inherited one), no rule, no row security, no trigger but ones running
    // the change trigger's function after a statement, and IDNo a whole
    // number that is never Null and never shared (a unique index on it alone).
    bool IsPlainOnThisConnection() const
    {
        return m_plainOn != 0 && m_plainOn == m_server.serial();
    }
    // Keeps change as the last write's description when the write ran whole
    // on the connection it started on (serial) and the table is plain there.
    void Describe(RowChange change, int serial);
    // Takes in what the server sent; true when another connection changed the table.
    bool NotifiedElsewhere();

    // A Save in steps: BEGIN and the INSERT, whose answer is the row as
    // stored; the COMMIT; and, where the COMMIT's answer was lost, settling
    // on a new connection whether that row is there.
    struct InsertedRow {
        ContactId id;
        std::string transaction; // txid_current() of the Save's transaction
        std::string name;        // the texts as stored
        std::string number;
        bool nameNull = false;
        bool numberNull = false;
        bool last = false; // on a plain table: after every other contact
    };
    InsertedRow BeginAndInsert(const Parameters& parameters, bool plain);
    void Commit();
    // A Save whose COMMIT went to the server but whose answer never came back.
    struct UnsettledInsert {
        InsertedRow row;
        std::string name; // as typed
        std::string number;
    };
    enum class Settlement { Stored, NotStored, Unknown };
    // Whether m_unsettled's row is on the server the connection reaches now.
    Settlement SettleEarlier();
    std::string UnknownOutcome() const;

    ServerConnection m_server;
    // Each connection's serial number (ServerConnection::serial), where
    // something was found on it.
    int m_checkedOn = 0;   // the connection last looked for the trigger on
    int m_listeningOn = 0; // the connection listened on, 0 for none
    int m_plainOn = 0;     // the connection the table was found plain on, 0 for none
    int m_readOn = 0;      // the connection of the last whole read
    bool m_changed = true; // a change elsewhere was seen since that read
    // The table has the change trigger (found on a connection): the list
    // follows others' changes by itself, across connections made again.
    bool m_follows = false;
    int m_loggedOn = 0;     // the connection the change log was found on
    bool m_pooled = false;  // that connection goes through a pooler
    std::string m_snapshot; // of the last whole read or follow, on m_snapshotOn
    int m_snapshotOn = 0;
    std::chrono::steady_clock::time_point m_syncedAt;
    std::vector<std::string> m_ownTransactions; // the store's own writes since
    RowChange m_lastWrite;
    std::optional<UnsettledInsert> m_unsettled;
};
