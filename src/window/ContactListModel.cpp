#include "ContactListModel.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {
// The most bytes a row of these texts takes: its kind, and per text its
// length (at most ten bytes) and its bytes.
std::size_t MostBytes(const ContactRowView& row)
{
    return 1 + row.IDNo.size() + row.ConName.size() + row.ContactNo.size() + std::size_t{3} * 10;
}

char* PutText(char* out, std::string_view text)
{
    std::size_t length = text.size();
    for (; length >= 0x80; length >>= 7)
        *out++ = char(0x80 | (length & 0x7f));
    *out++ = char(length);
    if (!text.empty()) // a Null reads as no text at all, not even an address
        std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

std::optional<std::int64_t> WholeNumber(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Whether the whole number written as a comes before the one written as b.
// Both are as the stores write them (shortest decimal, no leading zeros), so
// for two that are not negative, the shorter is the smaller, and digits
// compare as text: no number is parsed for the rows of a whole list.
bool Before(std::string_view a, std::string_view b)
{
    if (!a.empty() && !b.empty() && a[0] != '-' && b[0] != '-') {
        if (a.size() != b.size())
            return a.size() < b.size();
        // A few digits: a call to compare them costs more than comparing.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return a[i] < b[i];
        return false;
    }
    return WholeNumber(a).value_or(0) < WholeNumber(b).value_or(0);
}
std::string TooManyBytes(std::size_t limit)
{
    return "the contacts take more than " + std::to_string(limit / (std::size_t{1024} * 1024))
        + " MB, more than the list can hold";
}
} // namespace

std::uint32_t ContactListModel::Storage::start(std::size_t row) const
{
    std::uint32_t offset;
    std::memcpy(&offset, rows.data() + row * sizeof offset, sizeof offset);
    return offset;
}

void ContactListModel::Storage::reserveFor(const ContactRowView& row, std::size_t limit)
{
    if (bytes.size() + MostBytes(row) > limit)
        throw std::length_error(TooManyBytes(limit));
    bytes.reserveMore(MostBytes(row));
    rows.reserveMore(sizeof(std::uint32_t));
}

void ContactListModel::Storage::append(const ContactRowView& row, std::size_t limit)
{
    reserveFor(row, limit);
    const std::uint32_t offset = std::uint32_t(bytes.size());
    char* out = bytes.extend(MostBytes(row));
    *out++ = char(row.IDNoKind);
    for (std::string_view text : {row.IDNo, row.ConName, row.ContactNo})
        out = PutText(out, text);
    bytes.truncate(std::size_t(out - bytes.data()));
    std::memcpy(rows.extend(sizeof offset), &offset, sizeof offset);
    if (ascending) {
        ascending = row.IDNoKind == ContactId::Kind::Integer && !row.IDNo.empty() && row.IDNo.size() < 0x80
            && (count() == 1 || Before(lastId(), row.IDNo));
        // After the kind and the one byte of a short id's length.
        lastIdAt = offset + 2;
        lastIdSize = row.IDNo.size();
    }
}

void ContactListModel::Storage::replace(std::size_t row, const ContactRowView& texts)
{
    // The new texts go at the end; the old ones stay unused until the next refill.
    const std::uint32_t offset = std::uint32_t(bytes.size());
    char* out = bytes.extend(MostBytes(texts));
    *out++ = char(texts.IDNoKind);
    for (std::string_view text : {texts.IDNo, texts.ConName, texts.ContactNo})
        out = PutText(out, text);
    bytes.truncate(std::size_t(out - bytes.data()));
    std::memcpy(rows.data() + row * sizeof offset, &offset, sizeof offset);
}

void ContactListModel::Storage::remove(std::size_t row)
{
    rows.erase(row * sizeof(std::uint32_t), sizeof(std::uint32_t));
}

void ContactListModel::refill(const RowSource& source, std::size_t sizeHint)
{
    const std::size_t rows = m_rows.count();
    show(Rows(Read(source, rows ? m_rows.bytes.size() : sizeHint, rows, m_byteLimit)));
}

ContactListModel::Rows ContactListModel::read(const RowSource& source, std::size_t sizeHint)
{
    return Rows(Read(source, sizeHint, 0, kMaxBytes));
}

void ContactListModel::show(Rows&& rows)
{
    // Rows read for a list of another limit.
    if (rows.m_storage.bytes.size() > m_byteLimit)
        throw DatabaseError(DatabaseError::Kind::TooBig, TooManyBytes(m_byteLimit));
    beginResetModel();
    std::swap(m_rows, rows.m_storage);
    endResetModel();
    // The old rows' memory goes back to the system when rows goes.
}

ContactListModel::Storage ContactListModel::Read(const RowSource& source, std::size_t bytes, std::size_t rows,
                                                 std::size_t limit)
{
    Storage fresh;
    // Room for the rows in one piece, rather than grown step by step while
    // they come: every step would move what came before.
    // The room not needed is given back, never having been touched.
    bytes = std::min(bytes, limit);
    try {
        fresh.bytes.reserve(bytes);
        fresh.rows.reserve((rows ? rows : bytes / 16) * sizeof(std::uint32_t));
    } catch (const std::bad_alloc&) {
        // Only a guess of the room: the rows still come, a step at a time.
    }
    try {
        source([&fresh, limit](const ContactRowView& row) { fresh.append(row, limit); });
        fresh.bytes.fit();
        fresh.rows.fit();
    } catch (const std::length_error& error) {
        throw DatabaseError(DatabaseError::Kind::TooBig, error.what());
    } catch (const std::bad_alloc&) {
        throw DatabaseError(DatabaseError::Kind::OutOfMemory, "out of memory while filling the contact list");
    }
    return fresh;
}

bool ContactListModel::follow(const ContactStore::RowChange& change)
{
    using Kind = ContactStore::RowChange::Kind;
    const ContactRowView texts{change.id.value, change.name, change.number, change.id.kind};
    try {
        switch (change.kind) {
        case Kind::Unknown:
            return false;
        case Kind::Appended: {
            // A read in id order would put the row last only after the last
            // id listed; in a list of another order, where is not known.
            if (!m_rows.ascending || change.id.kind != ContactId::Kind::Integer || !WholeNumber(change.id.value)
                || (rowCount() > 0 && !Before(m_rows.lastId(), change.id.value)))
                return false;
            m_rows.reserveFor(texts, m_byteLimit);
            const int row = rowCount();
            beginInsertRows({}, row, row);
            m_rows.append(texts, m_byteLimit);
            endInsertRows();
            return true;
        }
        case Kind::Replaced: {
            const int row = rowOfId(change.id);
            if (row < 0)
                return false;
            m_rows.reserveFor(texts, m_byteLimit);
            m_rows.replace(std::size_t(row), texts);
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
            return true;
        }
        case Kind::Removed: {
            const int row = rowOfId(change.id);
            if (row < 0)
                return true; // not listed, so nothing to take away
            beginRemoveRows({}, row, row);
            m_rows.remove(std::size_t(row));
            if (std::size_t(row) == m_rows.count() && row > 0) {
                const std::string_view last = field(row - 1, IdColumn);
                m_rows.lastIdAt = std::size_t(last.data() - m_rows.bytes.data());
                m_rows.lastIdSize = last.size();
            }
            endRemoveRows();
            return true;
        }
        case Kind::Cleared:
            beginResetModel();
            m_rows = Storage();
            endResetModel();
            return true;
        }
    } catch (const std::length_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

int ContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.count());
}

int ContactListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

std::string_view ContactListModel::field(int row, int column) const
{
    const char* at = m_rows.bytes.data() + m_rows.start(std::size_t(row)) + 1;
    for (int c = 0;; ++c) {
        std::size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at++);
            length |= std::size_t(byte & 0x7f) << shift;
            if (byte < 0x80)
                break;
        }
        if (c == column)
            return {at, length};
        at += length;
    }
}

ContactId::Kind ContactListModel::kind(int row) const
{
    return ContactId::Kind(m_rows.bytes.data()[m_rows.start(std::size_t(row))]);
}

ContactRow ContactListModel::contact(int row) const
{
    return {std::string(field(row, IdColumn)), std::string(field(row, NameColumn)),
            std::string(field(row, NumberColumn))};
}

ContactId ContactListModel::id(int row) const
{
    return {kind(row), std::string(field(row, IdColumn))};
}

int ContactListModel::rowOfId(const ContactId& id) const
{
    if (m_rows.ascending && id.kind == ContactId::Kind::Integer) {
        if (!WholeNumber(id.value))
            return -1;
        int low = 0, high = rowCount();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (Before(field(middle, IdColumn), id.value))
                low = middle + 1;
            else
                high = middle;
        }
        return low < rowCount() && field(low, IdColumn) == id.value ? low : -1;
    }
    for (int row = 0, rows = rowCount(); row < rows; ++row)
        if (kind(row) == id.kind && field(row, IdColumn) == id.value)
            return row;
    return -1;
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    std::string_view text = field(index.row(), index.column());
    if (text.size() <= kShownBytes)
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Cut at the start of a character, not inside one.
    std::size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(text.data(), qsizetype(cut)) + QChar(0x2026);
}

QVariant ContactListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const titles[ColumnCount] = {"IDNo", "Names", "Contact No."};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(titles[section]);
    if (role == ColumnKeyRole)
        return QString::fromLatin1(kColumnKeys[section]);
    return {};
}

Qt::ItemFlags ContactListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

VisibleContactColumns::VisibleContactColumns(ContactListModel* contacts, QObject* parent)
    : QAbstractProxyModel(parent), m_contacts(contacts)
{
    setSourceModel(contacts);
    // Refilled whole, or changed by one row after the program's own write.
    connect(contacts, &QAbstractItemModel::modelAboutToBeReset, this, &VisibleContactColumns::beginResetModel);
    connect(contacts, &QAbstractItemModel::modelReset, this, &VisibleContactColumns::endResetModel);
    connect(contacts, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(contacts, &QAbstractItemModel::rowsInserted, this, &VisibleContactColumns::endInsertRows);
    connect(contacts, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
    connect(contacts, &QAbstractItemModel::rowsRemoved, this, &VisibleContactColumns::endRemoveRows);
    connect(contacts, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                emit dataChanged(index(first.row(), 0), index(last.row(), columnCount() - 1));
            });
}

QModelIndex VisibleContactColumns::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= ContactListModel::ColumnCount - 1
        || row >= m_contacts->rowCount())
        return {};
    return createIndex(row, column);
}

Qt::ItemFlags VisibleContactColumns::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant VisibleContactColumns::data(const QModelIndex& index, int role) const
{
    return index.isValid() ? m_contacts->data(m_contacts->index(index.row(), index.column() + 1), role) : QVariant();
}

QModelIndex VisibleContactColumns::parent(const QModelIndex&) const
{
    return {};
}

int VisibleContactColumns::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_contacts->rowCount();
}

int VisibleContactColumns::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ContactListModel::ColumnCount - 1;
}

QModelIndex VisibleContactColumns::mapToSource(const QModelIndex& proxyIndex) const
{
    return proxyIndex.isValid() ? sourceModel()->index(proxyIndex.row(), proxyIndex.column() + 1) : QModelIndex();
}

QModelIndex VisibleContactColumns::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.column() == ContactListModel::IdColumn)
        return {};
    return index(sourceIndex.row(), sourceIndex.column() - 1);
}

QVariant VisibleContactColumns::headerData(int section, Qt::Orientation orientation, int role) const
{
    return orientation == Qt::Horizontal ? sourceModel()->headerData(section + 1, orientation, role) : QVariant();
}
