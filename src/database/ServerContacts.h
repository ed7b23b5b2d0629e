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
    bool UpdateContact(const ContactId& id, std::optional<std::string_view> name,
                       std::optional<std::string_view> number) override;
    void DeleteContact(const ContactId& id) override;
    void DeleteAllContacts() override;
    // Not known yet: the list is read again after every write.
    bool ChangedElsewhere() override { return true; }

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

    struct Finisher {
        void operator()(pg_conn* connection) const;
    };
    std::string m_connection;
    std::string m_location;
    std::unique_ptr<pg_conn, Finisher> m_pg;
    bool m_lost = false; // a statement failed on the connection itself
};

// Throws DatabaseError when a libpq connection string cannot be read, or
// names a password: passwords belong in ~/.pgpass (or PGPASSFILE).
void RefusePasswordIn(const std::string& connection);
