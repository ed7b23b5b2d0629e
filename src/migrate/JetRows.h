#pragma once

// The rows of a Jet table as its data pages keep them: where each row and
// each of its fields lies, checked against its page and row, and text and
// Memo values decoded. What is wrong with one row is a RowDamage.

#include "JetFile.h"
#include "JetText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace jet {

inline std::uint32_t Get16(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
inline std::uint32_t Get24(const unsigned char* p)
{
    return Get16(p) | std::uint32_t(p[2]) << 16;
}
inline std::uint32_t Get32(const unsigned char* p)
{
    return Get24(p) | std::uint32_t(p[3]) << 24;
}

// Damage to one row: the row is left out when salvaging, the file refused otherwise.
struct RowDamage {
    std::string what;
};

struct RowSpan {
    const unsigned char* bytes;
    std::size_t size;
};

class ContactTableReader {
public:
    // owner: the page of the table's definition, which its data pages name.
    ContactTableReader(const JetPages& pages, bool jet3, CodePageText& codePages, std::uint32_t owner)
        : m_pages(pages), m_jet3(jet3), m_rowCountAt(jet3 ? 8 : 12), m_codePages(codePages), m_owner(owner)
    {
    }

    struct Column {
        int type = 0;
        bool fixed = false;
        int size = 0;
        int fixedOffset = 0;
        unsigned varIndex = 0;
        // Its number counting the table's deleted columns: its bit in a row's
        // null mask, and the order in which fixed fields are stored.
        int number = 0;
        // A fixed column's place among the fixed ones by that number: a row
        // stored with n fixed fields holds the first n.
        std::size_t fixedRank = 0;
        int codePage = 0; // Jet 3 text: the column's own, or else the database's
    };

    // The data pages of the table in the order its usage map lists them.
    // Salvaging, the pages a file cut short no longer has, and those of a map
    // page it has lost, are left out: their rows are not counted as read.
    std::vector<std::uint32_t> DataPages(const unsigned char* map, std::size_t mapSize, bool salvage = false) const;

    // Row row of a data page, without its flags; nothing for a deleted row
    // and for the pointer Jet leaves where a row moved to another page (the
    // row itself is read where it now lives).
    std::optional<RowSpan> Row(const unsigned char* page, unsigned row) const;

    // The fields of one stored row by the table's columns; a field is its
    // bytes, or nothing for a Null.
    std::vector<std::optional<RowSpan>> Fields(const RowSpan& row, const std::vector<Column>& columns,
                                               bool tableHasVarColumns) const;

    // A Memo value: kept in the row, or on a page of its own, or on a chain
    // of pages, each piece led by the place of the next.
    std::string MemoBytes(const RowSpan& field) const;

    std::optional<std::string> Text(const Column& column, const std::optional<RowSpan>& field) const;

private:
    // The bytes of the piece of a long value at place.
    std::string MemoPiece(std::uint32_t place) const;

    const JetPages& m_pages;
    bool m_jet3;
    std::size_t m_rowCountAt;
    CodePageText& m_codePages;
    std::uint32_t m_owner;
};

// The IDNo values met so far: a bitmap over the span they take (an
// AutoNumber's values lie close together), or a set once they lie too far
// apart for one.
class SeenIds {
public:
    bool Add(std::int64_t id)
    {
        if (!m_spread && (m_bits.empty() || id < m_low || id >= m_low + 64 * std::int64_t(m_bits.size())))
            Grow(id);
        if (m_spread)
            return m_set.insert(id).second;
        const std::uint64_t at = std::uint64_t(id - m_low);
        std::uint64_t& word = m_bits[at / 64];
        const std::uint64_t bit = std::uint64_t(1) << (at % 64);
        const bool added = !(word & bit);
        word |= bit;
        return added;
    }

private:
    static constexpr std::int64_t kMostWords = std::int64_t(1) << 21; // 16 MiB of bits

    static std::int64_t WordOf(std::int64_t id) { return id >= 0 ? id / 64 : -((-id + 63) / 64); }

    void Grow(std::int64_t id)
    {
        if (m_bits.empty()) {
            m_low = WordOf(id) * 64;
            m_bits.assign(1, 0);
            return;
        }
        const std::int64_t low = std::min(WordOf(m_low), WordOf(id));
        const std::int64_t high = std::max(WordOf(m_low) + std::int64_t(m_bits.size()), WordOf(id) + 1);
        if (high - low > kMostWords) {
            for (std::size_t w = 0; w < m_bits.size(); ++w)
                for (int b = 0; b < 64; ++b)
                    if (m_bits[w] >> b & 1)
                        m_set.insert(m_low + std::int64_t(w) * 64 + b);
            m_bits = {};
            m_spread = true;
            return;
        }
        // Twice as wide at least, on the side the id is, so that it grows seldom.
        const std::int64_t words = std::min(kMostWords, std::max(high - low, 2 * std::int64_t(m_bits.size())));
        const std::int64_t newLow = id < m_low ? high - words : low;
        std::vector<std::uint64_t> bits(std::size_t(words), 0);
        std::copy(m_bits.begin(), m_bits.end(), bits.begin() + (WordOf(m_low) - newLow));
        m_bits = std::move(bits);
        m_low = newLow * 64;
    }

    std::int64_t m_low = 0; // the first id of the bitmap, a multiple of 64
    std::vector<std::uint64_t> m_bits;
    bool m_spread = false;
    std::unordered_set<std::int64_t> m_set;
};

} // namespace jet
