#pragma once

// What the list's reads are measured against: the engine's fastest read of
// the same rows (the floor), and two figures beside it.

#include <filesystem>

struct sqlite3;
struct sqlite3_stmt;

namespace bench {

// The floor: the fastest plain use of the engine that yields the bytes the
// program keeps. A connection opened once with the program's own flags, one
// statement prepared once and run again each time, the id taken as the
// program takes it (its kind asked, then read as a whole number and written
// out as text), and every byte of the three texts read.
class Floor {
public:
    explicit Floor(const std::filesystem::path& file);
    ~Floor();
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;
    void read();

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

// What a program pays that opens the file for every read.
void OpenReadClose(const std::filesystem::path& file);

// Below the floor: the file's bytes from the page cache, with no engine at all.
void PageCacheRead(const std::filesystem::path& file);
} // namespace bench
