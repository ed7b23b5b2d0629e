#pragma once

#include <QAccessibleWidget>
#include <QHash>

class ContactListView;

// What a screen reader meets in the contact list: a table of the columns that
// are seen, a row of column headers over the contacts' cells. Qt gives its
// own table interface to its own table classes only; the contact list keeps
// its rows itself, so it describes them itself.
//
// The children are numbered as a table's: the header row first, then each
// row's cells, so that child (row + 1) * columns + column is a cell.
class ContactListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ContactListAccessible(ContactListView* list);
    ~ContactListAccessible() override;

    // Installed once, before the first list is made.
    static void Install();

    QAccessible::Role role() const override { return QAccessible::Table; }
    QString text(QAccessible::Text t) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    ContactListView* List() const;
    // Forgets the cells made so far, and tells QAccessible they are gone.
    void ForgetCells();

    // The cells a screen reader has asked for, by child number, registered
    // with QAccessible, which owns them; a list of a million has no
    // interface for each.
    mutable QHash<int, QAccessible::Id> m_cells;
};
