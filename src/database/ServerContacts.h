#pragma once

#include "ContactStore.h"

#include <memory>
#include <string>

struct pg_conn;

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
    bool UpdateContact(const ContactId& id, std::optional<std::string_view> name,
                       std::optional<std::string_view> number) override;
    void DeleteContact(const ContactId& id) override;
    void DeleteAllContacts() override;

private:
    pg_conn* Live();

    struct Finisher {
        void operator()(pg_conn* connection) const;
    };
    std::string m_connection;
    std::string m_location;
    std::unique_ptr<pg_conn, Finisher> m_pg;
};

// Throws DatabaseError when a libpq connection string cannot be read, or
// names a password: passwords belong in ~/.pgpass (or PGPASSFILE).
void RefusePasswordIn(const std::string& connection);
