#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QStaticText>
#include <QStyledItemDelegate>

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

class QHeaderView;

// The contact list: rows of one height under the two column headers, one row
// highlighted at most. Every row has the same height, so a row's place is its
// number times that height and the view keeps nothing per row: a contact added
// to or taken from a list of a million costs what it costs in a list of ten.
// (A table's hidden row header kept a section per row and walked them all on
// every removal.) The keys are a list's: Home and End go to the first and the
// last contact, Left and Right scroll, and Tab leaves the list.
class ContactListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit ContactListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QHeaderView* horizontalHeader() const { return m_header; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

public slots:
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;

    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FitRowHeight();
    int RowCount() const;
    // The row at a height in the viewport, -1 above the first or below the last.
    int RowAt(int y) const;
    int RowTop(int row) const { return row * m_rowHeight - verticalOffset(); }
    // The rows from first to last across every column, where a highlight or
    // the focus frame goes.
    QRect RowBand(int first, int last) const;
    void UpdateRow(const QModelIndex& index);
    // Rows added or taken away: what they move is set and painted later.
    void RowsChanged();
    void PaintCell(QPainter& painter, QStyleOptionViewItem option, const QModelIndex& index) const;
    void PaintFocusFrame(QPainter& painter) const;
    // What a screen reader is told when the current or the highlighted cell changes.
    void TellScreenReader(const QModelIndex& index, int event) const;

    QHeaderView* m_header = nullptr;
    int m_rowHeight = 1;
    bool m_fittingGeometry = false;
    bool m_rangesStale = false;
    QPersistentModelIndex m_hover;
};
