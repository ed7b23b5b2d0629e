#include "ContactListView.h"

#include "ContactListAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {
// Lines kept for repainting; a screen shows a few dozen.
constexpr std::size_t kCachedLines = 2048;

// A cell shows one line: a text that goes on past a line break shows its
// first line and the ellipsis, as the style shows it.
QString FirstLine(const QString& text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return text.left(at) + QChar(0x2026);
    }
    return text;
}
} // namespace

const QStaticText& ContactCellDelegate::Line(const QString& text, int width, const QFont& font,
                                             Qt::LayoutDirection direction) const
{
    if (font != m_linesFont || direction != m_linesDirection || m_lines.size() >= kCachedLines) {
        m_lines.clear();
        m_linesFont = font;
        m_linesDirection = direction;
    }
    Key key{text, width};
    auto found = m_lines.find(key);
    if (found != m_lines.end())
        return found->second;
    QStaticText line(QFontMetrics(font).elidedText(FirstLine(text), Qt::ElideRight, width));
    // The view's direction, not the name's own, orders the line and its
    // ellipsis, as in every other cell of the style.
    QTextOption order;
    order.setTextDirection(direction);
    line.setTextOption(order);
    line.setTextFormat(Qt::PlainText);
    line.setPerformanceHint(QStaticText::AggressiveCaching);
    line.prepare(QTransform(), font);
    return m_lines.emplace(std::move(key), std::move(line)).first->second;
}

void ContactCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();

    painter->save();
    painter->setClipRect(cell.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    if (!cell.text.isEmpty()) {
        // The style's margins and alignment for a line of text in a cell.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
        const QStaticText& line = Line(cell.text, room.width(), cell.font, cell.direction);
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(
            group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        // Placed as the style places a line: a right-to-left list's at the right.
        const QSize size(int(line.size().width()), QFontMetrics(cell.font).height());
        painter->drawStaticText(QStyle::alignedRect(cell.direction, cell.displayAlignment, size, room).topLeft(), line);
    }
    // The focus frame goes round the whole row, drawn by the view.
    painter->restore();
}

ContactListView::ContactListView(QWidget* parent) : QAbstractItemView(parent)
{
    ContactListAccessible::Install();
    setItemDelegate(new ContactCellDelegate(this));
    setTabKeyNavigation(false);
    // The column headers as a table has them: clickable, not highlighting the
    // selected row's columns, their texts at the left.
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setObjectName(QStringLiteral("listahanHeader"));
    m_header->setSectionsClickable(true);
    m_header->setHighlightSections(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Resizing or moving a column moves every cell to its right.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionCountChanged, this, [this] { updateGeometries(); });
    connect(m_header, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); });
    FitRowHeight();
}

void ContactListView::setModel(QAbstractItemModel* model)
{
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    // The scroll bars count the rows left once some are gone.
    if (model) {
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { RowsChanged(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { updateGeometries(); });
    }
    updateGeometries();
}

void ContactListView::FitRowHeight()
{
    // A line of the list's font and the style's margins around it, as a
    // cell of text asks for.
    QStyleOptionViewItem cell;
    initViewItemOption(&cell);
    cell.features |= QStyleOptionViewItem::HasDisplay;
    cell.text = QStringLiteral("Ag");
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), this).height();
    m_rowHeight = std::max({height, fontMetrics().height(), 1});
    updateGeometries();
    viewport()->update();
}

void ContactListView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QAbstractItemView::initViewItemOption(option);
    // A row's highlight covers the whole cell, as in a table.
    option->showDecorationSelected = true;
}

int ContactListView::RowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int ContactListView::RowAt(int y) const
{
    const qint64 position = qint64(y) + verticalOffset();
    if (position < 0 || position >= qint64(RowCount()) * m_rowHeight)
        return -1;
    return int(position / m_rowHeight);
}

int ContactListView::horizontalOffset() const
{
    return m_header->offset();
}

int ContactListView::verticalOffset() const
{
    // The scroll bar counts rows; at its end the last row stands at the
    // viewport's bottom, as a table places it.
    const QScrollBar* const bar = verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return std::max(0, int(std::min<qint64>(qint64(RowCount()) * m_rowHeight - viewport()->height(), INT_MAX)));
    return int(std::min<qint64>(qint64(bar->value()) * m_rowHeight, INT_MAX));
}

bool ContactListView::isIndexHidden(const QModelIndex& index) const
{
    return m_header->isSectionHidden(index.column());
}

QRect ContactListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isIndexHidden(index))
        return {};
    return {m_header->sectionViewportPosition(index.column()), RowTop(index.row()),
            m_header->sectionSize(index.column()), m_rowHeight};
}

QModelIndex ContactListView::indexAt(const QPoint& point) const
{
    const int row = RowAt(point.y());
    const int column = m_header->logicalIndexAt(point.x());
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

QRect ContactListView::RowBand(int first, int last) const
{
    const QRect band(-horizontalOffset(), RowTop(first), m_header->length(), (last - first + 1) * m_rowHeight);
    return style()->visualRect(layoutDirection(), viewport()->rect(), band);
}

void ContactListView::UpdateRow(const QModelIndex& index)
{
    if (index.isValid())
        viewport()->update(RowBand(index.row(), index.row()));
}

void ContactListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || isIndexHidden(index))
        return;
    if (m_rangesStale)
        updateGeometries();

    // Sideways, a column at a time, as the horizontal bar counts.
    const int viewportWidth = viewport()->width();
    const int cellLeft = m_header->sectionPosition(index.column()) - horizontalOffset();
    const int cellWidth = m_header->sectionSize(index.column());
    const bool atLeft = cellLeft < 0;
    const bool atRight = cellLeft + cellWidth > viewportWidth;
    int column = m_header->visualIndex(index.column());
    if (hint == PositionAtCenter || atRight) {
        const int room = hint == PositionAtCenter ? viewportWidth / 2 : viewportWidth;
        for (int width = cellWidth; column > 0; --column) {
            width += m_header->sectionSize(m_header->logicalIndex(column - 1));
            if (width > room)
                break;
        }
    }
    if (atLeft || atRight || hint == PositionAtCenter)
        horizontalScrollBar()->setValue(column);

    // Up and down, a row at a time.
    const int viewportHeight = viewport()->height();
    const int top = RowTop(index.row());
    if (top < 0 || m_rowHeight > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtTop;
    } else if (top + m_rowHeight > viewportHeight) {
        if (hint == EnsureVisible)
            hint = PositionAtBottom;
    }
    if (hint == PositionAtBottom || hint == PositionAtCenter) {
        // The rows above it that fit with it, the row itself counted.
        const int room = hint == PositionAtCenter ? viewportHeight / 2 : viewportHeight;
        const int fitting = std::max(1, room / m_rowHeight);
        verticalScrollBar()->setValue(std::max(0, index.row() - fitting + 1));
    } else if (hint == PositionAtTop) {
        verticalScrollBar()->setValue(index.row());
    }
    update(index);
}

QModelIndex ContactListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = RowCount();
    if (rows == 0 || model()->columnCount(rootIndex()) == 0)
        return {};
    const QModelIndex current = currentIndex();
    switch (cursorAction) {
    case MoveHome:
        return model()->index(0, 0, rootIndex());
    case MoveEnd:
        return model()->index(rows - 1, 0, rootIndex());
    case MoveLeft:
    case MoveRight: {
        QScrollBar* const bar = horizontalScrollBar();
        bar->setValue(bar->value() + (cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        return current;
    }
    case MoveNext:
    case MovePrevious:
        return current;
    default:
        break;
    }
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    const int row = std::min(current.row(), rows - 1);
    const int column = current.column();
    switch (cursorAction) {
    case MoveUp:
        return model()->index(std::max(0, row - 1), column, rootIndex());
    case MoveDown:
        return model()->index(std::min(rows - 1, row + 1), column, rootIndex());
    case MovePageUp: {
        const int above = RowAt(visualRect(current).bottom() - viewport()->height());
        return model()->index(above < 0 ? 0 : above, column, rootIndex());
    }
    case MovePageDown: {
        const int below = RowAt(visualRect(current).top() + viewport()->height());
        return model()->index(below < 0 ? rows - 1 : below, column, rootIndex());
    }
    default:
        return current;
    }
}

void ContactListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    QItemSelectionModel* const selection = selectionModel();
    const int first = RowAt(std::min(rect.top(), rect.bottom()));
    const int last = RowAt(std::max(rect.top(), rect.bottom()));
    const int columns = model() ? model()->columnCount(rootIndex()) : 0;
    if (!selection || first < 0 || last < 0 || columns == 0)
        return;
    // The rect's ends must fall on cells, as in a table; a press beside the
    // columns selects nothing.
    const int left = m_header->logicalIndexAt(isRightToLeft() ? std::max(rect.left(), rect.right())
                                                              : std::min(rect.left(), rect.right()));
    const int right = m_header->logicalIndexAt(isRightToLeft() ? std::min(rect.left(), rect.right())
                                                               : std::max(rect.left(), rect.right()));
    if (left < 0 || right < 0)
        return;
    const QItemSelection rows(model()->index(first, 0, rootIndex()), model()->index(last, columns - 1, rootIndex()));
    selection->select(rows, command | QItemSelectionModel::Rows);
}

QRegion ContactListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int rows = RowCount();
    const int firstShown = std::max(0, RowAt(0));
    const int lastShown = RowAt(viewport()->height() - 1) < 0 ? rows - 1 : RowAt(viewport()->height() - 1);
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || !range.isValid())
            continue;
        const int first = std::max(range.top(), firstShown);
        const int last = std::min(range.bottom(), lastShown);
        if (first <= last)
            region += RowBand(first, last);
    }
    return region;
}

void ContactListView::updateGeometries()
{
    if (m_fittingGeometry || !m_header)
        return;
    m_fittingGeometry = true;
    m_rangesStale = false;

    // The column headers above the rows: the viewport leaves them room.
    const int headerHeight = m_header->isHidden()
        ? 0
        : std::min(std::max(m_header->minimumHeight(), m_header->sizeHint().height()), m_header->maximumHeight());
    // Setting the margins lays the scroll bars and the viewport out again
    // even when they stay: a row added or taken away changes none of them.
    if (viewportMargins() != QMargins(0, headerHeight, 0, 0))
        setViewportMargins(0, headerHeight, 0, 0);
    const QRect rows = viewport()->geometry();
    const QRect header(rows.left(), rows.top() - headerHeight, rows.width(), headerHeight);
    if (m_header->geometry() != header)
        m_header->setGeometry(header);
    if (m_header->isHidden())
        QMetaObject::invokeMethod(m_header, "updateGeometries");

    // Without scroll bars the viewport may grow to the whole frame.
    QSize room = viewport()->size();
    const QSize most = maximumViewportSize();
    const qint64 height = qint64(RowCount()) * m_rowHeight;
    if (most.width() >= m_header->length() && most.height() >= height)
        room = most;

    // The horizontal bar counts the columns that do not fit.
    const int columns = m_header->count();
    int columnsShown = 0;
    for (int width = 0, column = columns - 1; column >= 0; --column) {
        const int logical = m_header->logicalIndex(column);
        if (m_header->isSectionHidden(logical))
            continue;
        width += m_header->sectionSize(logical);
        if (width > room.width())
            break;
        ++columnsShown;
    }
    columnsShown = std::max(columnsShown, 1);
    const int visibleColumns = columns - m_header->hiddenSectionCount();
    horizontalScrollBar()->setRange(0, std::max(0, visibleColumns - columnsShown));
    horizontalScrollBar()->setPageStep(columnsShown);
    horizontalScrollBar()->setSingleStep(1);
    if (columnsShown >= visibleColumns)
        m_header->setOffset(0);

    // The vertical bar counts the rows that do not fit.
    const int rowCount = RowCount();
    const int rowsShown = std::clamp(room.height() / m_rowHeight, 1, std::max(rowCount, 1));
    verticalScrollBar()->setRange(0, std::max(0, rowCount - rowsShown));
    verticalScrollBar()->setPageStep(rowsShown);
    verticalScrollBar()->setSingleStep(1);

    m_fittingGeometry = false;
    QAbstractItemView::updateGeometries();
}

void ContactListView::scrollContentsBy(int dx, int)
{
    if (dx != 0) {
        // The headers follow the rows sideways, a column at a time.
        const QScrollBar* const bar = horizontalScrollBar();
        if (bar->maximum() > 0 && bar->value() == bar->maximum())
            m_header->setOffsetToLastSection();
        else
            m_header->setOffsetToSectionPosition(bar->value());
    }
    // At the bar's end the last row stands at the bottom, less than a whole
    // row further: the rows shown are painted again rather than moved.
    viewport()->update();
}

void ContactListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent == rootIndex())
        RowsChanged();
}

void ContactListView::RowsChanged()
{
    // The scroll bars are set and the rows painted again once the command's
    // events are handled, as a table does it: a scroll bar's range changed
    // lays the scroll bars out again, once for the whole command. A scroll
    // meanwhile sets them first.
    m_rangesStale = true;
    scheduleDelayedItemsLayout();
}

void ContactListView::reset()
{
    QAbstractItemView::reset();
    m_hover = QPersistentModelIndex();
    updateGeometries();
    viewport()->update();
}

void ContactListView::paintEvent(QPaintEvent* event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const int rows = RowCount();
    const int columns = m_header->count();
    if (rows == 0 || columns == 0 || !model())
        return;
    const bool rightToLeft = isRightToLeft();
    // The right end of the last column, beyond which nothing is painted.
    const int end = m_header->length() - m_header->offset() - (rightToLeft ? 0 : 1);
    const int bottom = RowTop(rows - 1) + m_rowHeight - 1;
    for (QRect dirty : event->region()) {
        dirty.setBottom(std::min(dirty.bottom(), bottom));
        if (rightToLeft)
            dirty.setLeft(std::max(dirty.left(), viewport()->width() - end));
        else
            dirty.setRight(std::min(dirty.right(), end));
        if (!dirty.isValid())
            continue;
        int left = m_header->visualIndexAt(dirty.left());
        int right = m_header->visualIndexAt(dirty.right());
        if (rightToLeft)
            std::swap(left, right);
        if (left < 0)
            left = 0;
        if (right < 0)
            right = columns - 1;
        const int first = RowAt(dirty.top());
        const int lastRow = RowAt(dirty.bottom());
        if (first < 0)
            continue;
        for (int row = first; row <= (lastRow < 0 ? rows - 1 : lastRow); ++row) {
            for (int visual = left; visual <= right; ++visual) {
                const int column = m_header->logicalIndex(visual);
                if (m_header->isSectionHidden(column))
                    continue;
                option.rect = QRect(m_header->sectionViewportPosition(column), RowTop(row),
                                    m_header->sectionSize(column), m_rowHeight);
                PaintCell(painter, option, model()->index(row, column, rootIndex()));
            }
        }
    }
    PaintFocusFrame(painter);
}

void ContactListView::PaintCell(QPainter& painter, QStyleOptionViewItem option, const QModelIndex& index) const
{
    // The states a table gives a cell.
    if (selectionModel() && selectionModel()->isSelected(index))
        option.state |= QStyle::State_Selected;
    if (index == m_hover)
        option.state |= QStyle::State_MouseOver;
    if (option.state & QStyle::State_Enabled) {
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
            option.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        }
        option.palette.setCurrentColorGroup(group);
    }
    if (index == currentIndex() && (hasFocus() || viewport()->hasFocus()))
        option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
    itemDelegateForIndex(index)->paint(&painter, option, index);
}

void ContactListView::PaintFocusFrame(QPainter& painter) const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !(hasFocus() || viewport()->hasFocus()))
        return;
    // One frame round the current row, whichever of its cells was clicked,
    // as a list shows where the keyboard is.
    QStyleOptionViewItem view;
    initViewItemOption(&view);
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(view);
    focus.state |= QStyle::State_KeyboardFocusChange;
    focus.rect = RowBand(current.row(), current.row());
    const QPalette::ColorGroup group
        = isEnabled() ? (isActiveWindow() ? QPalette::Normal : QPalette::Inactive) : QPalette::Disabled;
    focus.backgroundColor = palette().color(
        group, selectionModel()->isRowSelected(current.row(), rootIndex()) ? QPalette::Highlight : QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void ContactListView::TellScreenReader(const QModelIndex& index, int event) const
{
    if (!index.isValid() || !QAccessible::isActive())
        return;
    // The cells follow the header row, a row of every column.
    QAccessibleEvent told(const_cast<ContactListView*>(this), QAccessible::Event(event));
    told.setChild((index.row() + 1) * model()->columnCount(rootIndex()) + index.column());
    QAccessible::updateAccessibility(&told);
}

void ContactListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    TellScreenReader(current, QAccessible::Focus);
    QAbstractItemView::currentChanged(current, previous);
    // The frame spans the rows of the two cells.
    UpdateRow(previous);
    UpdateRow(current);
}

void ContactListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    TellScreenReader(selected.indexes().value(0), QAccessible::SelectionAdd);
    TellScreenReader(deselected.indexes().value(0), QAccessible::SelectionRemove);
    QAbstractItemView::selectionChanged(selected, deselected);
}

bool ContactListView::viewportEvent(QEvent* event)
{
    // The row under the mouse, for a style that shows it.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QModelIndex under = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        if (m_hover != under) {
            update(m_hover);
            m_hover = under;
            update(m_hover);
        }
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        update(m_hover);
        m_hover = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void ContactListView::focusInEvent(QFocusEvent* event)
{
    QAbstractItemView::focusInEvent(event);
    UpdateRow(currentIndex());
}

void ContactListView::focusOutEvent(QFocusEvent* event)
{
    QAbstractItemView::focusOutEvent(event);
    UpdateRow(currentIndex());
}

void ContactListView::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitRowHeight();
    if (event->type() == QEvent::LayoutDirectionChange)
        updateGeometries();
}
