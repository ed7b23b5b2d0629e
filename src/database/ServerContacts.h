#pragma once

#include "ContactStore.h"

#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// The contacts on a PostgreSQL server, in its table tblContacts (IDNo bigint
// generated always as identity primary key, ConName text, ContactNo text).
// Each operation is one statement in its own transaction, every value a bound
// parameter. A connection lost meanwhile is made again by the next operation.
class ServerContacts : public ContactStore {
public:
    // Connects with a libpq connection string (a URI or key=value pairs);
    // throws DatabaseError naming the server, for a string that carries a
    // password too.
    explicit ServerContacts(const std::string& connection);
    ~ServerContacts() override;

    bool isOpen() const override;
    std::string location() const override { return m_location; }

    void ReadAllContacts(const std::function<void(const ContactRowView&)>& onRow) override;
    ContactId InsertContact(std::string_view name, std::string_view number) override;
    EditResult UpdateContact(const ContactId& id, const StoredText& shown, std::optional<std::string_view> name,
                             std::optional<std::string_view> number) override;
    void DeleteContact(const ContactId& id) override;
    void DeleteAllContacts() override;
    // Where the table has the change trigger (morlidan-newdb --server makes
    // it), the store listens on kChangeChannel; a notification from another
    // connection, or a connection made again, means changed.
    bool ChangedElsewhere() override;
    bool WatchesChanges() const override;

    // The channel the table's change trigger notifies, the trigger's name,
    // and the statements that make it (in one transaction). One notification
    // a statement: a list is read again whole, whichever rows changed.
    static constexpr const char* kChangeChannel = "tblcontacts_changed";
    static constexpr const char* kChangeTrigger = "tblcontacts_changed";
    static constexpr const char* kChangeTriggerSql
        = "CREATE OR REPLACE FUNCTION tblcontacts_changed() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM pg_notify('tblcontacts_changed', ''); RETURN NULL; END $$; "
          "CREATE TRIGGER tblcontacts_changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON tblContacts "
          "FOR EACH STATEMENT EXECUTE FUNCTION tblcontacts_changed()";

    // Text parameters of a statement; a missing one is sent as Null.
    struct Parameters {
        std::vector<std::string> texts;
        std::vector<bool> present;
        void add(std::optional<std::string_view> value)
        {
            texts.emplace_back(value.value_or(std::string_view()));
            present.push_back(value.has_value());
        }
    };

private:
    // The connection, made again where it was lost.
    pg_conn* Live();
    // Runs one statement; the result is the caller's to clear.
    pg_result* Run(const char* sql, const Parameters& parameters = {});

    // Listens for the table's change notifications on the connection of now,
    // where the table has the trigger; done once a connection.
    void ListenForChanges();
    // Takes in what the server sent; true when another connection changed the table.
    bool NotifiedElsewhere();

    struct Finisher {
        void operator()(pg_conn* connection) const;
    };
    std::string m_connection;
    std::string m_location;
    std::unique_ptr<pg_conn, Finisher> m_pg;
    bool m_lost = false;   // a statement failed on the connection itself
    int m_checkedOn = 0;   // the server process last looked for the trigger on
    int m_listeningOn = 0; // the server process listened on, 0 for none
    int m_readOn = 0;      // the server process of the last whole read
    bool m_changed = true; // a change elsewhere was seen since that read
};

// Throws DatabaseError when a libpq connection string cannot be read, or
// names a password: passwords belong in ~/.pgpass (or PGPASSFILE).
void RefusePasswordIn(const std::string& connection);
