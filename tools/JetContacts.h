#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// Reading tblContacts out of a Jet (Access .mdb) file, for bringing old
// contact files over. The file is only ever opened for reading.

struct JetContact {
    std::int64_t IDNo = 0;
    std::optional<std::string> ConName;   // UTF-8; nothing for a Null
    std::optional<std::string> ContactNo;
};

struct JetTableInfo {
    std::int64_t rows = 0;
    std::int64_t highestId = 0;
    // The last AutoNumber the table gave, where the file records it (Jet 4).
    std::optional<std::int64_t> counter;
};

// What went wrong with the source file, in words for its owner.
class JetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hands every row of tblContacts to onRow, in the order the file keeps them.
// Columns are found by name, in any order; other columns and tables are left
// alone. Throws JetError for a file that is missing, not a Jet file, damaged,
// encrypted or without tblContacts.
JetTableInfo ReadJetContacts(const std::filesystem::path& file, const std::function<void(const JetContact&)>& onRow);

// Jet 4 text as stored (UTF-16 little-endian, or its "compressed" form that
// starts FF FE) as UTF-8; every character is kept, surrogate pairs included.
std::string JetTextToUtf8(const unsigned char* bytes, std::size_t size);
