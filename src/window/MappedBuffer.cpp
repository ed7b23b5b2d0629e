#include "MappedBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {
std::size_t PageSize()
{
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t RoundToPages(std::size_t bytes)
{
    const std::size_t page = PageSize();
    return (bytes + page - 1) / page * page;
}

constexpr std::size_t kLargePage = 2 * 1024 * 1024;

// A mapping of a large page or more is made of whole large pages. Its last
// piece is then one more large page, where it would be hundreds of small
// ones, each a page fault of its own (some 3 µs each on a virtual machine);
// a large page is all in memory once touched, so it is kept whole.
std::size_t RoundToMapping(std::size_t bytes)
{
    if (bytes < kLargePage)
        return RoundToPages(bytes);
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

// Large pages where the system offers them: a list of a million contacts is
// then filled with a few dozen page faults instead of ten thousand.
void PreferLargePages(char* data, std::size_t bytes)
{
    if (bytes >= kLargePage)
        ::madvise(data, bytes, MADV_HUGEPAGE); // only advice: a system without them is no error
}

// A new mapping; one of a large page or more starts on a large page's
// boundary, where the system can back it with large pages from its start.
void* Map(std::size_t bytes)
{
    constexpr int kProtection = PROT_READ | PROT_WRITE;
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (bytes < kLargePage)
        return ::mmap(nullptr, bytes, kProtection, kFlags, -1, 0);
    void* const mapped = ::mmap(nullptr, bytes + kLargePage, kProtection, kFlags, -1, 0);
    if (mapped == MAP_FAILED)
        return MAP_FAILED;
    char* const raw = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    char* const start = raw + ((kLargePage - address % kLargePage) % kLargePage);
    if (start != raw)
        ::munmap(raw, std::size_t(start - raw));
    if (char* const end = start + bytes; end != raw + bytes + kLargePage)
        ::munmap(end, std::size_t(raw + bytes + kLargePage - end));
    return start;
}
} // namespace

MappedBuffer::~MappedBuffer()
{
    if (m_data)
        ::munmap(m_data, m_capacity);
}

void MappedBuffer::swap(MappedBuffer& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
}

void MappedBuffer::grow(std::size_t needed)
{
    if (needed < m_size)
        throw std::bad_alloc(); // the size would overflow
    // Doubling costs nothing here but address space, and keeps the calls few.
    const std::size_t capacity = RoundToMapping(std::max({needed, 2 * m_capacity, std::size_t(64 * 1024)}));
    void* const grown = m_data ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE) : Map(capacity);
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<char*>(grown);
    m_capacity = capacity;
    PreferLargePages(m_data, m_capacity);
}

void MappedBuffer::erase(std::size_t at, std::size_t bytes)
{
    std::memmove(m_data + at, m_data + at + bytes, m_size - at - bytes);
    m_size -= bytes;
}

void MappedBuffer::fit()
{
    if (!m_data)
        return;
    const std::size_t used = RoundToMapping(std::max<std::size_t>(m_size, 1));
    if (used < m_capacity && ::munmap(m_data + used, m_capacity - used) == 0)
        m_capacity = used;
}
