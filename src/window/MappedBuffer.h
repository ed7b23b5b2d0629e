#pragma once

#include <cstddef>

// Bytes in a mapping of their own, grown in place by the kernel: growing a
// buffer of tens of megabytes copies nothing, and its memory goes back to the
// system as soon as the buffer goes, not to the heap.
class MappedBuffer {
public:
    MappedBuffer() = default;
    MappedBuffer(MappedBuffer&& other) noexcept { swap(other); }
    MappedBuffer& operator=(MappedBuffer&& other) noexcept
    {
        swap(other);
        return *this;
    }
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    ~MappedBuffer();

    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Makes room for at least bytes more after the end; throws std::bad_alloc.
    void reserveMore(std::size_t bytes)
    {
        if (bytes > m_capacity - m_size)
            grow(m_size + bytes);
    }
    // Makes room for at least bytes in all, in one mapping; throws std::bad_alloc.
    void reserve(std::size_t bytes)
    {
        if (bytes > m_capacity)
            grow(bytes);
    }
    // The end grows by bytes, and this is where they go.
    char* extend(std::size_t bytes)
    {
        reserveMore(bytes);
        char* const at = m_data + m_size;
        m_size += bytes;
        return at;
    }
    // Sets where the bytes end, at most at the current end.
    void truncate(std::size_t size) { m_size = size; }
    // Drops the bytes from at to at + bytes, moving the rest down.
    void erase(std::size_t at, std::size_t bytes);
    // Gives back the whole pages past the end.
    void fit();

private:
    void grow(std::size_t needed);
    void swap(MappedBuffer& other) noexcept;

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
