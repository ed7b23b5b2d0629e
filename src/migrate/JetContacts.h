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
    std::optional<std::string> ConName; // UTF-8; nothing for a Null
    std::optional<std::string> ContactNo;
};

struct JetTableInfo {
    std::int64_t rows = 0;   // contacts handed over
    std::int64_t stored = 0; // contacts the table says it holds
    std::int64_t highestId = 0;
    // The last AutoNumber the table gave, where the file records it (Jet 4)
    // and IDNo is the table's AutoNumber column.
    std::optional<std::int64_t> counter;
};

// What went wrong with the source file, in words for its owner.
class JetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class JetDamage {
    Refuse,  // any damage, or fewer rows than the table holds, throws JetError
    Salvage, // rows that cannot be read are left out; JetTableInfo tells how many came
};

// Hands every row of tblContacts to onRow, in the order the file keeps them.
// Columns are found by name, in any order, and every field is taken by the
// table's own column numbers: a column a row does not hold (added later) is
// Null, one the table no longer has (deleted) is left alone. Other columns and
// tables are left alone. Throws JetError for a file that is missing, not a
// Jet file, damaged, encrypted or without tblContacts.
JetTableInfo ReadJetContacts(const std::filesystem::path& file, const std::function<void(const JetContact&)>& onRow,
                             JetDamage damage = JetDamage::Refuse);

// Jet 4 text as stored (UTF-16 little-endian, or its "compressed" form that
// starts FF FE) as UTF-8; every character is kept, surrogate pairs included.
std::string JetTextToUtf8(const unsigned char* bytes, std::size_t size);
