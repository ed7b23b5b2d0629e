#include "MappedBuffer.h"

#include <algorithm>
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

// Large pages where the system offers them: a list of a million contacts is
// then filled with a few dozen page faults instead of ten thousand.
void PreferLargePages(char* data, std::size_t bytes)
{
    constexpr std::size_t kLargePage = 2 * 1024 * 1024;
    if (bytes >= kLargePage)
        ::madvise(data, bytes, MADV_HUGEPAGE); // only advice: a system without them is no error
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
    const std::size_t capacity = RoundToPages(std::max({needed, 2 * m_capacity, std::size_t(64 * 1024)}));
    void* const grown = m_data ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                               : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
    const std::size_t used = RoundToPages(std::max<std::size_t>(m_size, 1));
    if (used < m_capacity && ::munmap(m_data + used, m_capacity - used) == 0)
        m_capacity = used;
}
