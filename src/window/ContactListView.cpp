#include "ContactListView.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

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

ContactListView::ContactListView(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new ContactCellDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FitRowHeight();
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
    verticalHeader()->setDefaultSectionSize(std::max(height, fontMetrics().height()));
}

QRect ContactListView::RowBand(int row) const
{
    const QRect band(-horizontalOffset(), rowViewportPosition(row), horizontalHeader()->length(), rowHeight(row));
    return style()->visualRect(layoutDirection(), viewport()->rect(), band);
}

void ContactListView::UpdateRow(const QModelIndex& index)
{
    if (index.isValid())
        viewport()->update(RowBand(index.row()));
}

void ContactListView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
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
    focus.rect = RowBand(current.row());
    const QPalette::ColorGroup group
        = isEnabled() ? (isActiveWindow() ? QPalette::Normal : QPalette::Inactive) : QPalette::Disabled;
    focus.backgroundColor = palette().color(
        group, selectionModel()->isRowSelected(current.row(), rootIndex()) ? QPalette::Highlight : QPalette::Window);
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void ContactListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // The view repaints the two cells only; the frame spans their rows.
    UpdateRow(previous);
    UpdateRow(current);
}

void ContactListView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    UpdateRow(currentIndex());
}

void ContactListView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    UpdateRow(currentIndex());
}

void ContactListView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitRowHeight();
}

QModelIndex ContactListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    QAbstractItemModel* const rows = model();
    if (!rows || rows->rowCount(rootIndex()) == 0)
        return QTableView::moveCursor(cursorAction, modifiers);
    switch (cursorAction) {
    case MoveHome:
        return rows->index(0, 0, rootIndex());
    case MoveEnd:
        return rows->index(rows->rowCount(rootIndex()) - 1, 0, rootIndex());
    case MoveLeft:
    case MoveRight: {
        QScrollBar* const bar = horizontalScrollBar();
        bar->setValue(bar->value() + (cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        return currentIndex();
    }
    case MoveNext:
    case MovePrevious:
        return currentIndex();
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}
