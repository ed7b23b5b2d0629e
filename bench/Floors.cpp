/*
 * Reads a contact file in three bare ways for the program's own reading to be compared with:
 * through a statement kept prepared, with the opening and closing included, and as plain bytes
 * without SQLite. Each way leaves its sum in the volatile g_sink, so the compiler cannot drop the
 * reading as unused.
 */
#include "Floors.h"

#include "Bench.h"

#include <sqlite3.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

Floor::Floor(const std::filesystem::path& file)
{
    Check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), m_db);
    Check(sqlite3_prepare_v2(m_db, "SELECT IDNo, ConName, ContactNo FROM tblContacts", -1, &m_select, nullptr), m_db);
}

Floor::~Floor()
{
    sqlite3_finalize(m_select);
    sqlite3_close(m_db);
}

void Floor::read()
{
    std::size_t sum = 0;
    bool wholeNumbers = true;
    char id[24];
    while (sqlite3_step(m_select) == SQLITE_ROW) {
        // The kind first: a read of any file must know whether the id is a
        // whole number before it takes it as one.
        wholeNumbers &= sqlite3_column_type(m_select, 0) == SQLITE_INTEGER;
        // to_chars writes no terminator, so the length comes from end. The longest 64-bit number
        // takes 20 characters, which fits in 24.
        const char* const end = std::to_chars(id, id + sizeof id, sqlite3_column_int64(m_select, 0)).ptr;
        sum = SumBytes(sum, std::string_view(id, std::size_t(end - id)));
        sum = SumBytes(sum, ColumnText(m_select, 1));
        sum = SumBytes(sum, ColumnText(m_select, 2));
    }
    // Ends the read and its lock on the file, and lets the next call start again at the first row.
    sqlite3_reset(m_select);
    if (!wholeNumbers)
        throw std::runtime_error("the floor reads whole-number ids only");
    g_sink = sum;
}

void OpenReadClose(const std::filesystem::path& file)
{
    Floor once(file);
    once.read();
}

void PageCacheRead(const std::filesystem::path& file)
{
    // Kept between calls, so that repeated reads of one file do not pay for the memory again.
    static std::vector<char> buffer;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + file.string());
    buffer.resize(std::size_t(std::filesystem::file_size(file)));
    std::size_t done = 0;
    while (done < buffer.size()) {
        // pread may return less than it was asked for, so the loop goes on from done until the
        // buffer is full.
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, off_t(done));
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    ::close(fd);
    std::size_t sum = 0;
    for (std::size_t i = 0; i < done; i += 64) // every cache line
        sum += static_cast<unsigned char>(buffer[i]);
    g_sink = sum;
}
} // namespace bench
