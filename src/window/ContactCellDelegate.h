#pragma once

#include <QStyledItemDelegate>

// The list's cells as the style paints them, with one difference: the focus
// frame goes round the whole row, the contact, not round the cell of its
// name that a table would frame.
class ContactCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
