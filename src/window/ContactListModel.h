#pragma once

#include "ContactRow.h"

#include <QAbstractProxyModel>
#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The rows of the contact list, kept as the UTF-8 bytes of every row in one
// buffer: per row the kind of its id, then its three fields, each preceded by
// its length, and one offset where the row starts. A list of a hundred
// thousand contacts then costs a few megabytes, and a QString is made only for
// a cell being painted.
class ContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IdColumn, NameColumn, NumberColumn, ColumnCount };
    // The key of each column, as the list's users know them.
    static constexpr const char* kColumnKeys[ColumnCount] = {"numero", "pangalan", "kontak"};
    static constexpr int ColumnKeyRole = Qt::UserRole;
    // A cell shows at most this many bytes of its value, then an ellipsis:
    // painting a value of megabytes would take seconds, on every click.
    static constexpr std::size_t kShownBytes = 512;
    // The offsets are 32-bit, which bounds the buffer.
    static constexpr std::size_t kMaxBytes = UINT32_MAX;

    using RowSource = std::function<void(const std::function<void(const ContactRowView&)>&)>;

    using QAbstractTableModel::QAbstractTableModel;

    // Replaces every row by what source delivers. If source throws, or the
    // rows do not fit (DatabaseError, "too big" or "out of memory"), the list
    // keeps its old rows and the exception goes on to the caller.
    void refill(const RowSource& source);
    // Lowers the size the rows may take, so tests can reach it.
    void setByteLimit(std::size_t limit) { m_byteLimit = limit; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A field's whole value, as read.
    std::string_view field(int row, int column) const;
    ContactRow contact(int row) const;
    ContactId id(int row) const;
    // The row showing the contact with this IDNo, or -1.
    int rowOfId(const ContactId& id) const;

private:
    struct Storage {
        std::string bytes;               // per row: the id's kind, then per field its length
                                         // (7 bits a byte, low first) and its bytes
        std::vector<std::uint32_t> rows; // where each row starts in bytes
        void append(const ContactRowView& row, std::size_t limit);
    };
    ContactId::Kind kind(int row) const;

    Storage m_rows;
    std::size_t m_byteLimit = kMaxBytes;
};

// What the list view shows of the contacts: their names and numbers. The ids
// stay in the rows of the model, with no column of the view's own, so nothing
// that reads the view (a screen reader included) meets them. Rows are the
// model's one for one; nothing is kept per row.
class VisibleContactColumns : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit VisibleContactColumns(ContactListModel* contacts, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
