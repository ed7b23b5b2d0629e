/*
 * Presents the contact list to screen readers as a table, one row of column headers above the
 * contacts' cells. Once Install has run, Qt asks the factory for a list's interface, and that
 * interface makes a header or cell when child is first asked for its number. What it makes is
 * registered with QAccessible, and the id is kept in m_cells under the child number; cellAt,
 * childAt, focusChild and selectedCells all end in child. Cells hold persistent indexes and so
 * move with their rows; modelChange then files them under their new numbers, or drops them all
 * when something other than rows or data changed.
 */
#include "ContactListAccessible.h"

#include "ContactListView.h"

#include <QHeaderView>
#include <QPointer>

namespace {
// A column's header, the first row of the table.
class HeaderCell : public QAccessibleInterface {
public:
    HeaderCell(ContactListView* list, int column) : m_list(list), m_column(column) {}

    // A header is tied to a column number only, so it turns invalid once the model has too few
    // columns for it.
    bool isValid() const override { return m_list && m_list->model() && m_column < m_list->model()->columnCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (m_list) {
            state.invisible = !m_list->horizontalHeader()->testAttribute(Qt::WA_WState_Visible);
            state.disabled = !m_list->horizontalHeader()->isEnabled();
        }
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QAbstractItemModel* rows = m_list->model();
        if (t == QAccessible::Name) {
            // The accessible text wins where the model has one. VisibleContactColumns gives none,
            // so over that model the name is the shown title, "Names" for column 0.
            const QString spoken = rows->headerData(m_column, Qt::Horizontal, Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? rows->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString() : spoken;
        }
        if (t == QAccessible::Description)
            return rows->headerData(m_column, Qt::Horizontal, Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!m_list)
            return {};
        const QHeaderView* header = m_list->horizontalHeader();
        const QPoint zero = header->mapToGlobal(QPoint(0, 0));
        // sectionViewportPosition already counts horizontal scrolling, so adding the header's
        // global origin gives screen coordinates.
        return {zero.x() + header->sectionViewportPosition(m_column), zero.y(), header->sectionSize(m_column),
                header->height()};
    }
    // QAccessible keeps one interface per object, so this is the same pointer that indexOfChild
    // compares with this.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    // Turns null when the list is destroyed. The interface belongs to QAccessible, not to the
    // list, so members test this before they reach through it.
    QPointer<ContactListView> m_list;
    int m_column;
};

// A contact's name or number. It follows its row as rows are added or taken
// away above it; once its row is gone it is invalid.
class Cell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    Cell(ContactListView* list, const QModelIndex& index) : m_list(list), m_index(index) {}

    QModelIndex index() const { return m_index; }

    bool isValid() const override { return m_list && m_list->model() && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        // Both rectangles are in screen coordinates. A cell scrolled out of the list misses this
        // one, and so does the empty rectangle of a cell with no place in the view; both are told
        // as invisible.
        QRect shown = m_list->rect();
        shown.translate(m_list->mapToGlobal(QPoint(0, 0)));
        if (!shown.intersects(rect()))
            state.invisible = true;
        const QItemSelectionModel* selection = m_list->selectionModel();
        if (selection->isSelected(m_index))
            state.selected = true;
        // The current cell is focused whether or not the list has the focus,
        // as a table tells it.
        if (selection->currentIndex() == QModelIndex(m_index))
            state.focused = true;
        const Qt::ItemFlags flags = m_index.flags();
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
        }
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name) {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            // Falls back to the shown text, so over ContactListModel a value of more than 512
            // bytes is spoken cut, with its ellipsis.
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        if (t == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect cell = m_list->visualRect(m_index);
        // visualRect is relative to the viewport, not to the whole list, hence the viewport's
        // origin. An empty result stays as it is, rather than being given a position on the
        // screen.
        if (!cell.isNull())
            cell.translate(m_list->viewport()->mapToGlobal(QPoint(0, 0)));
        return cell;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the table cell part is a second base, at another address than the
        // first, and the caller gets a bare void pointer. indexOfChild casts back from this same
        // base to Cell.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && m_list->selectionModel()->isSelected(m_index); }
    QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        QAccessibleInterface* list = parent();
        // Child numbers below the column count are the header row, so the column is itself the
        // header's number. Asking the list gives the registered header, shared by all the cells of
        // the column.
        QAccessibleInterface* header = list && isValid() ? list->child(m_index.column()) : nullptr;
        return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override { return m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<ContactListView> m_list;
    // The model updates this index as rows come and go, and makes it invalid when the row is
    // removed or the model is reset. A plain QModelIndex would go on naming the old position.
    QPersistentModelIndex m_index;
};

QAccessibleInterface* MakeForContactList(const QString& className, QObject* object)
{
    // Returning null for other classes leaves them to Qt's other factories. The class name is
    // compared before the downcast, which is only right for a ContactListView.
    if (className == QLatin1String("ContactListView") && object && object->isWidgetType())
        return new ContactListAccessible(static_cast<ContactListView*>(object));
    return nullptr;
}
} // namespace

void ContactListAccessible::Install()
{
    // installFactory returns nothing, so the comma supplies a value to initialise the static with.
    // Later calls find it initialised and do not install the factory again.
    static const bool installed = (QAccessible::installFactory(&MakeForContactList), true);
    Q_UNUSED(installed);
}

ContactListAccessible::ContactListAccessible(ContactListView* list) : QAccessibleWidget(list, QAccessible::Table) {}

ContactListAccessible::~ContactListAccessible()
{
    // QAccessible owns the cells, so they would stay registered after their table is gone unless
    // deleted here.
    ForgetCells();
}

ContactListView* ContactListAccessible::List() const
{
    // The constructor takes nothing but a ContactListView, so the widget is one.
    return static_cast<ContactListView*>(widget());
}

void ContactListAccessible::ForgetCells()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

QString ContactListAccessible::text(QAccessible::Text t) const
{
    // A table's name and description are the list's own, never a tooltip.
    if (t == QAccessible::Description)
        return List()->accessibleDescription();
    return List()->accessibleName();
}

void* ContactListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // As in Cell, the cast moves the pointer to the second base before it becomes a void pointer.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int ContactListAccessible::columnCount() const
{
    // Zero without a model, which also makes childCount zero, so child returns before it would use
    // the model.
    return List()->model() ? List()->model()->columnCount(List()->rootIndex()) : 0;
}

int ContactListAccessible::rowCount() const
{
    return List()->model() ? List()->model()->rowCount(List()->rootIndex()) : 0;
}

int ContactListAccessible::childCount() const
{
    // The extra row is the headers: three contacts in two columns make (3 + 1) * 2 = 8 children,
    // and an empty list still has its 2 headers.
    return (rowCount() + 1) * columnCount();
}

QAccessibleInterface* ContactListAccessible::child(int index) const
{
    const int columns = columnCount();
    // The test for no columns also guards the division below.
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    // Row -1 is the header row. With two columns, child 1 gives 1 / 2 - 1 = -1, the header of
    // column 1; child 5 gives 5 / 2 - 1 = 1 and 5 % 2 = 1, the second contact's second cell.
    const int row = index / columns - 1;
    if (const auto made = m_cells.constFind(index); made != m_cells.constEnd()) {
        // A cell follows its row; one that no longer stands here (its row
        // gone or moved, with no screen reader told) makes way for a new one.
        QAccessibleInterface* const cell = QAccessible::accessibleInterface(*made);
        // Headers skip the position check, since their number does not depend on the rows.
        if (cell && cell->isValid() && (row < 0 || indexOfChild(cell) == index))
            return cell;
        QAccessible::deleteAccessibleInterface(*made);
        m_cells.erase(made);
    }
    ContactListView* const list = List();
    QAccessibleInterface* const made = row < 0
        ? static_cast<QAccessibleInterface*>(new HeaderCell(list, index))
        : new Cell(list, list->model()->index(row, index % columns, list->rootIndex()));
    // Registering hands the interface to QAccessible. Keeping its id makes the next request for
    // this number return the same object, and lets ForgetCells delete it.
    m_cells.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

int ContactListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Refuses the children of other tables, whose numbers would mean nothing here.
    if (!child || child->parent() != this)
        return -1;
    if (child->role() == QAccessible::ColumnHeader) {
        // The interface does not tell a header's column, so the header is looked up by its id; its
        // key is its column.
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto made = m_cells.constBegin(); made != m_cells.constEnd(); ++made)
            if (made.value() == id)
                return made.key();
        return -1;
    }
    // Children of this table that offer the table cell interface are Cells, which makes the
    // downcast right. Others give null and end as -1.
    const auto* cell = static_cast<const Cell*>(const_cast<QAccessibleInterface*>(child)->tableCellInterface());
    if (!cell || !cell->index().isValid())
        return -1;
    // The reverse of child: with two columns, row 1 and column 1 give (1 + 1) * 2 + 1 = 5.
    return (cell->index().row() + 1) * columnCount() + cell->index().column();
}

QAccessibleInterface* ContactListAccessible::cellAt(int row, int column) const
{
    // Rows count from the first contact, not from the headers. Without these bounds a wrong column
    // would run into the next row: with two columns, row 0 and column 2 would give child 4, which
    // is row 1, column 0.
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    return child((row + 1) * columnCount() + column);
}

QAccessibleInterface* ContactListAccessible::focusChild() const
{
    const QModelIndex current = List()->currentIndex();
    // Stricter than a cell's own focused state, which ignores whether the list has the focus.
    if (!List()->hasFocus() || !current.isValid())
        return nullptr;
    return cellAt(current.row(), current.column());
}

QAccessibleInterface* ContactListAccessible::childAt(int x, int y) const
{
    ContactListView* const list = List();
    const QPoint global(x, y);
    const QHeaderView* header = list->horizontalHeader();
    // The point comes in screen coordinates; the header and the viewport each need it in their
    // own.
    const QPoint onHeader = header->mapFromGlobal(global);
    if (header->isVisible() && header->rect().contains(onHeader)) {
        const int column = header->logicalIndexAt(onHeader.x());
        // logicalIndexAt gives -1 to the right of the last column.
        return column < 0 ? nullptr : child(column);
    }
    const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(global));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QString ContactListAccessible::columnDescription(int column) const
{
    return List()->model() ? List()->model()->headerData(column, Qt::Horizontal).toString() : QString();
}

int ContactListAccessible::selectedCellCount() const
{
    return int(List()->selectionModel() ? List()->selectionModel()->selectedIndexes().size() : 0);
}

QList<QAccessibleInterface*> ContactListAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    if (!List()->selectionModel())
        return cells;
    // Going through cellAt hands out registered cells, the same ones child returns, and makes
    // those not yet asked for.
    for (const QModelIndex& index : List()->selectionModel()->selectedIndexes())
        if (QAccessibleInterface* cell = cellAt(index.row(), index.column()))
            cells.append(cell);
    return cells;
}

QList<int> ContactListAccessible::selectedRows() const
{
    QList<int> rows;
    if (List()->selectionModel())
        for (const QModelIndex& index : List()->selectionModel()->selectedRows())
            rows.append(index.row());
    return rows;
}

QList<int> ContactListAccessible::selectedColumns() const
{
    QList<int> columns;
    if (List()->selectionModel())
        for (const QModelIndex& index : List()->selectionModel()->selectedColumns())
            columns.append(index.column());
    return columns;
}

int ContactListAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

int ContactListAccessible::selectedColumnCount() const
{
    return int(selectedColumns().size());
}

bool ContactListAccessible::isRowSelected(int row) const
{
    return List()->selectionModel() && List()->selectionModel()->isRowSelected(row, List()->rootIndex());
}

bool ContactListAccessible::isColumnSelected(int column) const
{
    return List()->selectionModel() && List()->selectionModel()->isColumnSelected(column, List()->rootIndex());
}

// The highlight is the contact the boxes show; a screen reader moves it as
// the user does, with the keys or a click, which also show the contact.
bool ContactListAccessible::selectRow(int)
{
    return false;
}

bool ContactListAccessible::unselectRow(int)
{
    return false;
}

void ContactListAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // With nothing handed out there is nothing to renumber; child makes cells from the model as it
    // then stands.
    if (m_cells.isEmpty())
        return;
    switch (event->modelChangeType()) {
    case QAccessibleTableModelChangeEvent::RowsInserted:
    case QAccessibleTableModelChangeEvent::RowsRemoved: {
        // The cells follow their rows; a cell whose row is gone is dropped,
        // so the bridge holds none that points nowhere.
        QHash<int, QAccessible::Id> kept;
        // The new numbers go into a second hash, as a cell may move to a number another cell has
        // not left yet. With two columns, removing the first contact moves row 3, column 0 from 8
        // to 6, where row 2 stood.
        for (auto made = m_cells.constBegin(); made != m_cells.constEnd(); ++made) {
            QAccessibleInterface* const cell = QAccessible::accessibleInterface(made.value());
            if (!cell)
                continue;
            // Header numbers are columns, which rows coming or going do not change.
            if (cell->role() == QAccessible::ColumnHeader) {
                kept.insert(made.key(), made.value());
                continue;
            }
            // Works from the cell's persistent index, so the model must have finished its change
            // before this event arrives.
            const int at = indexOfChild(cell);
            if (at < 0)
                QAccessible::deleteAccessibleInterface(made.value());
            else
                kept.insert(at, made.value());
        }
        // Replaced only after the loop, whose iterators point into the old hash.
        m_cells = kept;
        break;
    }
    case QAccessibleTableModelChangeEvent::DataChanged:
        break; // a cell reads its text when asked
    default:
        // Other changes, such as a reset or a new column, can alter the numbering itself, as it is
        // built on the column count. The cells are made anew when next asked for.
        ForgetCells();
        break;
    }
}
