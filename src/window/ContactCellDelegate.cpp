/*
 * Paints each cell without its own focus mark, then, at the last column of the current row, draws
 * one frame round the whole row while the view has the focus.
 */
#include "ContactCellDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPainter>

void ContactCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    cell.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, cell, index);

    // The frame is drawn with the row's last cell, over the cells before it,
    // which the view paints first.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Columns count from 0, so with 3 columns only column 2 goes on to the frame.
    if (!view || !view->model() || index.column() != view->model()->columnCount(index.parent()) - 1)
        return;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || current.row() != index.row() || !(view->hasFocus() || view->viewport()->hasFocus()))
        return;
    QStyleOptionFocusRect focus;
    // Copies just the common base part, since a view item's option is another type than a focus
    // frame's.
    focus.QStyleOption::operator=(option);
    // Some styles leave the frame out unless this state is set.
    focus.state |= QStyle::State_KeyboardFocusChange;
    // Joins the first cell's rectangle with this last one's, which spans the cells between.
    focus.rect = view->visualRect(index.siblingAtColumn(0)) | option.rect;
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled
        ? (option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive)
        : QPalette::Disabled;
    const bool selected = view->selectionModel() && view->selectionModel()->isRowSelected(index.row(), index.parent());
    focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
    const QStyle* style = view->style() ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, view);
}
