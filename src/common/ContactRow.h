#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One row of tblContacts as the program handles it: every column as UTF-8 text.
struct ContactRow {
    std::string IDNo;
    std::string ConName;
    std::string ContactNo;

    friend bool operator==(const ContactRow&, const ContactRow&) = default;
};

// The IDNo of a contact exactly as the file holds it. A file written by
// another program may hold any kind of value there, so a command on a contact
// matches that value, kind and all, never a number read back from its text.
struct ContactId {
    enum class Kind : unsigned char { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    // Integer and Real: the number in decimal, which converts back without
    // loss; Text and Blob: the stored bytes. It is also what the list shows.
    std::string value;

    static ContactId Integer(std::int64_t id) { return {Kind::Integer, std::to_string(id)}; }
    friend bool operator==(const ContactId&, const ContactId&) = default;
};

// A row as the database hands it over while reading: the views are valid only
// during the callback, so a reader of many rows keeps them in its own storage.
struct ContactRowView {
    std::string_view IDNo;
    std::string_view ConName;
    std::string_view ContactNo;
    ContactId::Kind IDNoKind = ContactId::Kind::Integer;
};
