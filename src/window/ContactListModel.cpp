#include "ContactListModel.h"

#include "Sqlite.h"

#include <sqlite3.h>

#include <malloc.h>
#include <new>
#include <stdexcept>

void ContactListModel::Storage::append(const ContactRowView& row, std::size_t limit)
{
    if (bytes.size() + 1 + row.IDNo.size() + row.ConName.size() + row.ContactNo.size() + 3 * 10 > limit)
        throw std::length_error("the contacts take more than " + std::to_string(limit / (1024 * 1024))
                                + " MB, more than the list can hold");
    rows.push_back(std::uint32_t(bytes.size()));
    bytes.push_back(char(row.IDNoKind));
    for (std::string_view text : {row.IDNo, row.ConName, row.ContactNo}) {
        std::size_t length = text.size();
        for (; length >= 0x80; length >>= 7)
            bytes.push_back(char(0x80 | (length & 0x7f)));
        bytes.push_back(char(length));
        bytes.append(text);
    }
}

void ContactListModel::refill(const RowSource& source)
{
    Storage fresh;
    try {
        // Start with room for about as many contacts as now, so a refill of an
        // unchanged table does not grow the buffers step by step.
        fresh.bytes.reserve(m_rows.bytes.size() + m_rows.bytes.size() / 16);
        fresh.rows.reserve(m_rows.rows.size() + 64);
        source([&fresh, this](const ContactRowView& row) { fresh.append(row, m_byteLimit); });
        // Growing by doubling can leave up to half the buffers unused; the list
        // keeps them until the next refill, so give that back where it is
        // much (a copy of the whole buffer costs as much as a tenth of a read).
        if (fresh.bytes.capacity() > fresh.bytes.size() + fresh.bytes.size() / 4)
            fresh.bytes.shrink_to_fit();
        if (fresh.rows.capacity() > fresh.rows.size() + fresh.rows.size() / 4)
            fresh.rows.shrink_to_fit();
    } catch (const std::length_error& error) {
        throw DatabaseError(SQLITE_TOOBIG, SQLITE_TOOBIG, error.what());
    } catch (const std::bad_alloc&) {
        throw DatabaseError(SQLITE_NOMEM, SQLITE_NOMEM, "out of memory while filling the contact list");
    }
    // Hand the space of the old rows and of the growing buffers back to the
    // system at once rather than keeping it for the next refill.
    malloc_trim(0);

    beginResetModel();
    m_rows = std::move(fresh);
    endResetModel();
}

int ContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

int ContactListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

std::string_view ContactListModel::field(int row, int column) const
{
    const char* at = m_rows.bytes.data() + m_rows.rows[std::size_t(row)] + 1;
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
    return ContactId::Kind(m_rows.bytes[m_rows.rows[std::size_t(row)]]);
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

VisibleContactColumns::VisibleContactColumns(ContactListModel* contacts, QObject* parent) : QAbstractProxyModel(parent)
{
    setSourceModel(contacts);
    // The list is only ever refilled whole.
    connect(contacts, &QAbstractItemModel::modelAboutToBeReset, this, &VisibleContactColumns::beginResetModel);
    connect(contacts, &QAbstractItemModel::modelReset, this, &VisibleContactColumns::endResetModel);
}

QModelIndex VisibleContactColumns::index(int row, int column, const QModelIndex& parent) const
{
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex VisibleContactColumns::parent(const QModelIndex&) const
{
    return {};
}

int VisibleContactColumns::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : sourceModel()->rowCount();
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
