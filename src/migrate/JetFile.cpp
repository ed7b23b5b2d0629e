#include "JetFile.h"

#include "JetContacts.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

const char* const kChangedWhileRead
    = "it changed while it was read (another program writes to it, or it was cut short); try again once "
      "nothing writes to it";

namespace {

std::uint32_t Get16(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t Get32(const unsigned char* p)
{
    return Get16(p) | Get16(p + 2) << 16;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

JetPages::JetPages(int fd, const struct stat& opened, std::size_t pageSize)
    : m_fd(fd), m_opened(opened), m_pageSize(pageSize), m_count(std::uint64_t(opened.st_size) / pageSize),
      m_tail(std::size_t(std::uint64_t(opened.st_size) % pageSize))
{
}

std::vector<unsigned char> JetPages::read(std::uint64_t number) const
{
    if (number >= m_count)
        return {};
    std::vector<unsigned char> page(m_pageSize);
    ReadInto(page, number, m_pageSize);
    return page;
}

std::vector<unsigned char> JetPages::readTail(std::size_t& present) const
{
    present = m_tail;
    std::vector<unsigned char> page(m_pageSize, 0);
    if (m_tail > 0)
        ReadInto(page, m_count, m_tail);
    return page;
}

void JetPages::ReadInto(std::vector<unsigned char>& page, std::uint64_t number, std::size_t bytes) const
{
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t got = ::pread(m_fd, page.data() + done, bytes - done, off_t(number * m_pageSize + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw JetError(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            throw JetError(kChangedWhileRead);
        done += std::size_t(got);
    }
}

bool JetPages::changed() const
{
    struct stat now {};
    return ::fstat(m_fd, &now) != 0 || now.st_size != m_opened.st_size || now.st_ino != m_opened.st_ino
        || !SameTime(now.st_mtim, m_opened.st_mtim) || !SameTime(now.st_ctim, m_opened.st_ctim);
}

JetHeader ReadHeader(const unsigned char* raw, std::size_t size)
{
    JetHeader header;
    header.ace = size >= 19 && std::memcmp(raw + 4, "Standard ACE DB", 15) == 0;
    header.version = size >= 0x18 ? Get32(raw + 0x14) : 0;
    header.ace = header.ace || header.version >= 2;
    const std::size_t scrambled = header.version == 0 ? 126 : 128;
    if (size < 0x18 + scrambled)
        return header;
    std::vector<unsigned char> bytes(raw, raw + 0x18 + scrambled);
    const unsigned char key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (std::size_t n = 0, i = 0, j = 0; n < scrambled; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        bytes[0x18 + n] ^= s[(s[i] + s[j]) & 0xFF];
    }
    header.codePage = int(Get16(bytes.data() + 0x3C));
    header.key = Get32(bytes.data() + 0x3E);
    // The password: Jet 3 keeps 20 bytes of it at 0x42; Jet 4 40 (UTF-16),
    // masked with the whole days of the creation date at 0x72.
    if (header.version == 0) {
        for (std::size_t i = 0; i < 20; ++i)
            header.password = header.password || bytes[0x42 + i] != 0;
    } else {
        double created = 0;
        std::memcpy(&created, bytes.data() + 0x72, sizeof created);
        const std::uint32_t days
            = created > -2147483648.0 && created < 2147483647.0 ? std::uint32_t(std::int32_t(created)) : 0;
        for (std::size_t i = 0; i < 40; ++i)
            header.password = header.password || (bytes[0x42 + i] ^ (days >> (8 * (i % 4)) & 0xFF)) != 0;
    }
    return header;
}
