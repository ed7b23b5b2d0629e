#pragma once

#include "ContactRow.h"
#include "ContactStore.h"
#include "RowBuffer.h"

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
    // keeps its old rows and the exception goes on to the caller. The rows'
    // room is taken at once for as many bytes as the old rows took, or as
    // sizeHint says where there were none.
    void refill(const RowSource& source, std::size_t sizeHint = 0);
    // A refill in two halves: the rows read on their own, away from the list
    // (on another thread, say), then shown in place of the list's rows.
    class Rows;
    static Rows read(const RowSource& source, std::size_t sizeHint);
    // Throws as refill does, keeping the list's rows, where rows do not fit.
    void show(Rows&& rows);
    // Follows the program's own write without reading the rows again, as a
    // refill would then have them. False when it cannot (a change the store
    // could not describe, a contact added whose id does not come after the
    // last one of a list in id order, or rows that no longer fit): then refill.
    bool follow(const ContactStore::RowChange& change);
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
        RowBuffer bytes; // per row: the id's kind, then per field its length
                         // (7 bits a byte, low first) and its bytes
        RowBuffer rows;  // where each row starts in bytes, 32 bits each
        // Whether every id so far is a whole number larger than the one
        // before, as in a file read in IDNo order: then a row is found by
        // halving, not by reading every row.
        bool ascending = true;
        std::size_t lastIdAt = 0, lastIdSize = 0; // where the last row's id is in bytes, while ascending
        std::string_view lastId() const { return {bytes.data() + lastIdAt, lastIdSize}; }

        std::size_t count() const { return rows.size() / sizeof(std::uint32_t); }
        std::uint32_t start(std::size_t row) const;
        // Throws std::length_error past limit and std::bad_alloc.
        void append(const ContactRowView& row, std::size_t limit);
        // Room for one more row of these texts, so that append cannot fail.
        void reserveFor(const ContactRowView& row, std::size_t limit);
        // Points the row at new texts, keeping its id.
        void replace(std::size_t row, const ContactRowView& texts);
        void remove(std::size_t row);
    };
    ContactId::Kind kind(int row) const;
    // Reads what source delivers into storage sized for bytes and rows.
    static Storage Read(const RowSource& source, std::size_t bytes, std::size_t rows, std::size_t limit);

    Storage m_rows;
    std::size_t m_byteLimit = kMaxBytes;
};

class ContactListModel::Rows {
private:
    friend class ContactListModel;
    explicit Rows(Storage storage) : m_storage(std::move(storage)) {}
    Storage m_storage;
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
    // Every cell alike, without asking the model: a view asks for the flags
    // of every cell it paints or moves to.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    ContactListModel* m_contacts;
};
