#pragma once

#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>

#include <unordered_map>

// How the list paints a cell: the style's background and highlight, and the
// text from a cache of laid-out lines; the view draws the focus frame round
// the whole row. Laying every line out again at every paint, as the style
// does, was a large part of the paint that follows each command.
class ContactCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // A cell's text as shown in a width: elided where it does not fit.
    const QStaticText& Line(const QString& text, int width, const QFont& font, Qt::LayoutDirection direction) const;

    struct Key {
        QString text;
        int width;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept { return qHash(key.text, std::size_t(key.width)); }
    };
    // The lines of the rows painted lately; emptied when it grows past a few
    // screens of them, or when the font or the direction changes.
    mutable std::unordered_map<Key, QStaticText, KeyHash> m_lines;
    mutable QFont m_linesFont;
    mutable Qt::LayoutDirection m_linesDirection = Qt::LeftToRight;
};

// The contact list: rows of one height under the two column headers, one row
// highlighted at most. A table lays no row out one by one: a contact added to
// a list of a million costs a millisecond or two more than in a list of ten
// (its header still walks every row), where a tree laid them all out again.
// The keys are a list's: Home and End go to the first and the last contact,
// Left and Right scroll, and Tab leaves the list.
class ContactListView : public QTableView {
    Q_OBJECT
public:
    explicit ContactListView(QWidget* parent = nullptr);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FitRowHeight();
    // A row across every column, where the focus frame goes.
    QRect RowBand(int row) const;
    void UpdateRow(const QModelIndex& index);
};
