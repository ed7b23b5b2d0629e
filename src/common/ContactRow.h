#pragma once

#include <string>
#include <string_view>

// One row of tblContacts as the program handles it: every column as UTF-8 text.
struct ContactRow {
    std::string IDNo;
    std::string ConName;
    std::string ContactNo;

    friend bool operator==(const ContactRow&, const ContactRow&) = default;
};

// A row as the database hands it over while reading: the views are valid only
// during the callback, so a reader of many rows keeps them in its own storage.
struct ContactRowView {
    std::string_view IDNo;
    std::string_view ConName;
    std::string_view ContactNo;
};
