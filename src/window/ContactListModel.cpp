#include "ContactListModel.h"

#include <stdexcept>

void ContactListModel::Storage::append(const ContactRowView& row)
{
    for (std::string_view text : {row.IDNo, row.ConName, row.ContactNo}) {
        if (bytes.size() + text.size() > UINT32_MAX)
            throw std::length_error("the contact list is larger than 4 GiB");
        bytes.append(text);
        ends.push_back(std::uint32_t(bytes.size()));
    }
}

void ContactListModel::refill(const RowSource& source)
{
    Storage fresh;
    // Start with room for about as many contacts as now, so a refill of an
    // unchanged table does not grow the buffers step by step.
    fresh.bytes.reserve(m_rows.bytes.size() + m_rows.bytes.size() / 16);
    fresh.ends.reserve(m_rows.ends.size() + ColumnCount * 64);
    source([&fresh](const ContactRowView& row) { fresh.append(row); });

    beginResetModel();
    m_rows = std::move(fresh);
    endResetModel();
}

void ContactListModel::clear()
{
    beginResetModel();
    m_rows = {};
    endResetModel();
}

int ContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.ends.size() / ColumnCount);
}

int ContactListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

std::string_view ContactListModel::field(int row, int column) const
{
    const std::size_t at = std::size_t(row) * ColumnCount + std::size_t(column);
    const std::uint32_t begin = at == 0 ? 0 : m_rows.ends[at - 1];
    return std::string_view(m_rows.bytes).substr(begin, m_rows.ends[at] - begin);
}

ContactRow ContactListModel::contact(int row) const
{
    return {std::string(field(row, IdColumn)), std::string(field(row, NameColumn)),
            std::string(field(row, NumberColumn))};
}

int ContactListModel::rowOfId(std::string_view id) const
{
    for (int row = 0, rows = rowCount(); row < rows; ++row)
        if (field(row, IdColumn) == id)
            return row;
    return -1;
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const std::string_view text = field(index.row(), index.column());
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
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

std::size_t ContactListModel::capacityBytes() const
{
    return m_rows.bytes.capacity() + m_rows.ends.capacity() * sizeof(std::uint32_t);
}
