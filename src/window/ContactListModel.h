#pragma once

#include "ContactRow.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The rows of the contact list, kept as the UTF-8 bytes of every row in one
// buffer: per row its three fields, each preceded by its length, and one
// offset where the row starts. A list of a hundred thousand contacts then
// costs a few megabytes, and a QString is made only for a cell being painted.
class ContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn, NameColumn, NumberColumn, ColumnCount };
    // The key of each column, as the list's users know them.
    static constexpr const char* kColumnKeys[ColumnCount] = {"numero", "pangalan", "kontak"};
    static constexpr int ColumnKeyRole = Qt::UserRole;

    using RowSource = std::function<void(const std::function<void(const ContactRowView&)>&)>;

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row by what source delivers. If source throws, the list
    // keeps its old rows and the exception goes on to the caller.
    void refill(const RowSource& source);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    std::string_view field(int row, int column) const;
    ContactRow contact(int row) const;
    // The row showing the contact with this IDNo, or -1.
    int rowOfId(std::string_view id) const;

private:
    struct Storage {
        std::string bytes;                // per field: its length (7 bits a byte, low first), then its bytes
        std::vector<std::uint32_t> rows;  // where each row starts in bytes
        void append(const ContactRowView& row);
    };
    Storage m_rows;
};
