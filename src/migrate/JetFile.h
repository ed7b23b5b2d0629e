#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

// The pages of a Jet file, each read from the file when it is wanted (the
// file is never mapped: one cut short or rewritten while it is read would
// end the process). The file's length and times are taken when it is opened;
// a page that can no longer be read whole, or a file whose length or times
// differ afterwards, has changed while it was read.
class JetPages {
public:
    JetPages(int fd, const struct stat& opened, std::size_t pageSize);

    // The whole pages the file had when it was opened; a last part page is not one.
    std::uint64_t count() const { return m_count; }
    std::size_t size() const { return m_pageSize; }
    // The page's bytes; empty for a page beyond the end. Throws JetError
    // when the file has changed.
    std::vector<unsigned char> read(std::uint64_t number) const;
    // A file cut short within a page: that last page, its missing bytes
    // zeros, and how many of its bytes are the file's (0: there is none).
    std::vector<unsigned char> readTail(std::size_t& present) const;
    // Whether the file is no longer as it was opened.
    bool changed() const;

private:
    void ReadInto(std::vector<unsigned char>& page, std::uint64_t number, std::size_t bytes) const;

    int m_fd;
    struct stat m_opened;
    std::size_t m_pageSize;
    std::uint64_t m_count;
    std::size_t m_tail;
};

// What a refusal of a file that changed under the reader says.
extern const char* const kChangedWhileRead;

// What the header page says of the file. Its bytes from 0x18 on are
// scrambled with RC4 under a key every Jet file shares.
struct JetHeader {
    std::uint32_t version = 0; // 0 Jet 3, 1 Jet 4, 2 and on the ACE files of Access 2007 and later
    bool ace = false;
    int codePage = 0;
    std::uint32_t key = 0; // not 0: the pages are encrypted
    bool password = false;
};

// From at least the first 0x18 + 128 bytes of the file.
JetHeader ReadHeader(const unsigned char* raw, std::size_t size);
