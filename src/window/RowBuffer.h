#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// Bytes that grow at their end, as the list's rows arrive: a plain block of
// the C library's, grown by realloc, which moves a large one by remapping
// its pages rather than copying them.
class RowBuffer {
public:
    RowBuffer() = default;
    RowBuffer(RowBuffer&& other) noexcept { swap(other); }
    RowBuffer& operator=(RowBuffer&& other) noexcept
    {
        swap(other);
        return *this;
    }
    RowBuffer(const RowBuffer&) = delete;
    RowBuffer& operator=(const RowBuffer&) = delete;
    ~RowBuffer() { std::free(m_data); }

    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Makes room for at least bytes more after the end; throws std::bad_alloc.
    void reserveMore(std::size_t bytes)
    {
        if (bytes > m_capacity - m_size) {
            if (m_size + bytes < m_size)
                throw std::bad_alloc(); // the size would overflow
            // Doubling keeps the calls few while rows arrive one by one.
            resize(std::max({m_size + bytes, 2 * m_capacity, std::size_t(64 * 1024)}));
        }
    }
    // Makes room for at least bytes in all; throws std::bad_alloc.
    void reserve(std::size_t bytes)
    {
        if (bytes > m_capacity)
            resize(bytes);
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
    void erase(std::size_t at, std::size_t bytes)
    {
        std::memmove(m_data + at, m_data + at + bytes, m_size - at - bytes);
        m_size -= bytes;
    }
    // Gives back the room past the end.
    void fit()
    {
        if (m_data && m_size < m_capacity)
            resize(std::max<std::size_t>(m_size, 1));
    }

private:
    void resize(std::size_t capacity)
    {
        void* const grown = std::realloc(m_data, capacity);
        if (!grown)
            throw std::bad_alloc();
        m_data = static_cast<char*>(grown);
        m_capacity = capacity;
    }
    void swap(RowBuffer& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
