// The window as it starts: layout, states, the contact list and showing a contact.
#include "WindowFixture.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>

#include <sys/stat.h>

namespace {
// No ids are given here; the tests expect the rows to be numbered 1, 2, 3 in this order. The
// second name has a non-ASCII letter and an apostrophe, so a test that reads it back also checks
// that encoding and quoting leave it alone.
const std::vector<std::pair<std::string, std::string>> kThree
    = {{"Ana Reyes", "0917 111"}, {"Niño O'Brien", "+63 2 222"}, {"Cora", "333"}};
// Compared as a whole record with the first message of a failed start-up, so a change of wording
// in the program has to be made here too. The error that follows it is checked only by its style
// and parts of its text.
const RecordedMessage kConnectionWarning{"Oopss! naka-encounter ng error habang sumusubok na kumonek sa database.",
                                         MessageStyle::Warning, "Contacts"};
} // namespace

// Qt Test runs the private slots as tests. One whose name ends in _data runs before its namesake
// and fills a table, and the namesake then runs once for each row. The tests build windows of
// their own, so the one thing that could leak from one to the next is the application's layout
// direction, which is put back where it is changed.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void opensInBrowseStateAtTopLeft();
    void layoutFollowsTheDesign_data();
    void layoutFollowsTheDesign();
    void captionsFitTheirControls_data();
    void captionsFitTheirControls();
    void listsContactsInStoreOrderWithHiddenIds();
    void clickingARowShowsItsContact();
    void arrowKeyShowsNextContactOnRelease();
    void cellsShowOneLineWithinTheirColumn_data();
    void cellsShowOneLineWithinTheirColumn();
    void focusFrameGoesRoundTheWholeRow();
    void screenReaderMeetsATableOfTheShownColumns();
    void secondFillMirrorsTheTable();
    void emptyTableGivesEmptyListAndBoxes();
    void tabVisitsListAndEnabledButtonsOnly();
    void enterAndEscPressNothing();
    void unusableDatabaseEndsStartUp_data();
    void unusableDatabaseEndsStartUp();
    void listTooLargeIsReported();
};

void TestWindow::opensInBrowseStateAtTopLeft()
{
    WindowFixture f(kThree);
    QVERIFY(f.started);
    QVERIFY(f.messages.shown.empty());
    QVERIFY(f.browsing());
    QCOMPARE(f.window->mode(), QString());
    QCOMPARE(f.window->pos(), QPoint(0, 0));
    // Three rows are listed, yet none is shown: the details stay empty until a contact is picked.
    QCOMPARE(f.details(), ContactRow{});
    QVERIFY(!f.box("txtIDNo")->isVisible());
    // Locked details still show their text: a disabled frame, visible boxes.
    QVERIFY(f.box("txtName")->isVisible());
    QVERIFY(!f.box("txtName")->isEnabled());
}

namespace {
// How much larger than the design's the desktop's font is (9 pt, Qt's own
// default), and the screen's fonts (96 dots per inch): the window grows by both.
double DesktopFontScale()
{
    // Never below 1: a desktop font under 9 pt leaves the design's size as it is. 12 pt gives 12 /
    // 9, about 1.33. A font set in pixels reports a point size of -1, which also ends as 1.
    return std::max(1.0, QApplication::font().pointSizeF() / 9.0);
}
double LayoutScale()
{
    // The two factors multiply: 144 dots per inch with a 9 pt font gives 1.5, and with a 12 pt
    // font 2.0. A screen under 96 counts as 96.
    return DesktopFontScale() * std::max(1.0, QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 96.0);
}
int Pixels(int twips)
{
    // Cut, not rounded: 4000 twips at scale 1 are 266.67, so 266. Scale the twips and not a
    // finished pixel value: at 1.5 the same width is 400, while 266 * 1.5 would give 399.
    return int(twips * LayoutScale() / 15.0);
}
} // namespace

void TestWindow::layoutFollowsTheDesign_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    // Mirrored as a layout would be: each control as far from its
    // container's right edge as designed from its left.
    QTest::newRow("right to left") << Qt::RightToLeft;
}

void TestWindow::layoutFollowsTheDesign()
{
    QFETCH(Qt::LayoutDirection, direction);
    // Set before the window is built, so that it is laid out in this direction from the start.
    QGuiApplication::setLayoutDirection(direction);
    // A failed QCOMPARE or QVERIFY returns from the function at once. The guard runs even then; a
    // plain reset as the last statement would be skipped, and the tests after this one would run
    // mirrored.
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    WindowFixture f;
    QCOMPARE(f.window->windowTitle(), QString("Morlidan"));
    QCOMPARE(f.window->centralWidget()->size(), QSize(Pixels(6840), Pixels(6915))); // 456 x 461 at 96 dpi, 9 pt
    // Equal limits fix the window's size, which leaves a maximize button nothing to do.
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
    QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(f.window->windowIcon().availableSizes(), (QList<QSize>{{32, 32}, {16, 16}}));

    // In twips, as designed (15 to a pixel at 96 dpi and a 9 pt desktop font).
    struct Expected {
        const char* name;
        int left, top, width, height;
        QString caption;
    };
    // Positions count from the control's own parent, as geometry() gives them, not from the
    // window. That is why listahan and txtName can both have a top of 240 though they stand in
    // different frames.
    const Expected controls[] = {
        {"frmSearch", 0, 0, 6855, 4935, "List"},        {"listahan", 120, 240, 6615, 4575, {}},
        {"frmDets", 0, 4920, 6855, 1095, "Details"},    {"Label1", 120, 360, 1215, 375, "NAME"},
        {"Label2", 120, 720, 1575, 255, "CONTACT NO."}, {"txtName", 1200, 240, 5415, 360, {}},
        {"txtContactNo", 1200, 600, 4815, 360, {}},     {"txtIDNo", 6360, 720, 375, 375, {}},
        {"btnNew", 120, 6120, 735, 495, "&New"},        {"btnEdit", 840, 6120, 735, 495, "&Edit"},
        {"btnSave", 1560, 6120, 735, 495, "&Save"},     {"btnDelete", 2280, 6120, 735, 495, "&Delete"},
        {"btnCancel", 3000, 6120, 735, 495, "&Cancel"}, {"btnClose", 5640, 6120, 1095, 495, "Cl&ose"},
    };
    for (const Expected& c : controls) {
        QWidget* w = f.find(c.name);
        QRect expected(Pixels(c.left), Pixels(c.top), Pixels(c.width), Pixels(c.height));
        // At scale 1, btnNew has x 8 and width 49; in a parent 456 px wide it moves to 456 - 8 -
        // 49 = 399, which leaves 8 px on its right. moveLeft keeps the size. The mirroring uses
        // converted pixels, so the cut in Pixels() happens before it and not after.
        if (direction == Qt::RightToLeft)
            expected.moveLeft(w->parentWidget()->width() - expected.x() - expected.width());
        QVERIFY2(w->geometry() == expected, c.name);
        // Only these three kinds of control have a caption to compare. For the list and the text
        // boxes the caption in the table is left empty and is not looked at.
        if (auto* b = qobject_cast<QPushButton*>(w))
            QCOMPARE(b->text(), c.caption);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            QCOMPARE(g->title(), c.caption);
        else if (auto* l = qobject_cast<QLabel*>(w))
            QCOMPARE(l->text(), c.caption);
    }
    // The captions have no shortcut letter that would need a buddy, but Qt's accessibility also
    // uses it to name a text box after its label.
    QCOMPARE(f.find<QLabel>("Label1")->buddy(), f.box("txtName"));
    QCOMPARE(f.find<QLabel>("Label2")->buddy(), f.box("txtContactNo"));
    QVERIFY(!f.list()->accessibleName().isEmpty());
    QVERIFY(f.find("frmSearch")->font().bold());
    // The design's fonts, as much larger as the desktop's is.
    QCOMPARE(f.find("frmSearch")->font().pointSizeF(), 9.0 * DesktopFontScale());
    QCOMPARE(f.box("txtName")->font().pointSizeF(), 8.25 * DesktopFontScale());

    // The menu bar, in order, with captions and shortcuts.
    QStringList top;
    for (QAction* a : f.window->menuBar()->actions())
        top << a->text();
    QCOMPARE(top, (QStringList{"&File", "Clear &Records", "&About"}));
    const QList<QAction*> file = f.find<QMenu>("mnuFile")->actions();
    QCOMPARE(file.size(), 3);
    QCOMPARE(file[0]->objectName(), QString("mnuPrint"));
    QCOMPARE(file[0]->text(), QString("Print"));
    QCOMPARE(file[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QVERIFY(file[1]->isSeparator());
    QCOMPARE(file[1]->objectName(), QString("abc"));
    QCOMPARE(file[2]->objectName(), QString("mnuQuit"));
    QCOMPARE(file[2]->text(), QString("Quit"));
    QCOMPARE(file[2]->shortcut(), QKeySequence(Qt::Key_F4));
}

// Every caption and text is whole in the room its control gives it, at the
// design's font size and (run again with QT_FONT_DPI=144) at a larger one.
void TestWindow::captionsFitTheirControls_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
}

void TestWindow::captionsFitTheirControls()
{
    QFETCH(Qt::LayoutDirection, direction);
    QGuiApplication::setLayoutDirection(direction);
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    WindowFixture f(WindowFixture::Contacts{{"Ana Reyes", "0917 111"}});
    // The ampersand marks the shortcut letter and is not drawn, so it must not be measured:
    // "Cl&ose" counts as "Close".
    const auto width = [](const QWidget* w, const QString& text) {
        return QFontMetrics(w->font()).horizontalAdvance(QString(text).remove('&'));
    };
    // A label's text ends where the box beside it, drawn over it, begins
    // (right to left: begins where the box ends): its room, and where its
    // letters are painted.
    const std::pair<const char*, const char*> labels[] = {{"Label1", "txtName"}, {"Label2", "txtContactNo"}};
    for (const auto& [label, box] : labels) {
        auto* l = f.find<QLabel>(label);
        const QRect boxAt = f.find(box)->geometry();
        const bool mirrored = direction == Qt::RightToLeft;
        // At scale 1, Label1 starts at x 8 and txtName at 80, which leaves 72 px. Mirrored in a
        // frame of 457 px, the label's right() is 448 and the box's 376, again 72. right() is the
        // last pixel inside a rectangle, but the one pixel cancels out in the difference.
        const int room = mirrored ? l->geometry().right() - boxAt.right() : boxAt.x() - l->x();
        QVERIFY2(
            width(l, l->text()) <= room,
            qPrintable(QString("%1 \"%2\": %3 px in %4").arg(label, l->text()).arg(width(l, l->text())).arg(room)));
        QVERIFY2(QFontMetrics(l->font()).height() <= l->height(), label);
        // Painted on a transparent image without the window's background, so that a pixel that is
        // not transparent belongs to the label's letters. The image keeps a pixel ratio of 1, so
        // adding l->x() to a pixel's x gives the place in the parent, where boxAt is measured too.
        QImage painted(l->size(), QImage::Format_ARGB32);
        painted.fill(Qt::transparent);
        l->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
        // Both start outside the image, on the wrong side, so that the first inked pixel sets
        // them. A label that paints nothing would leave them there and pass the comparison with
        // the box, which is why last is checked before it.
        int first = painted.width(), last = -1;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                if (qAlpha(painted.pixel(x, y)) != 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        QVERIFY2(last >= 0, label);
        // The measured width says nothing about alignment: a caption short enough for its room
        // could still be set against the wrong end of the label and lie under the box. Only the
        // painted pixels show that.
        QVERIFY2(mirrored ? l->x() + first > boxAt.right() : l->x() + last < boxAt.x(),
                 qPrintable(QString("%1 painted from %2 to %3, the box from %4 to %5")
                                .arg(label)
                                .arg(l->x() + first)
                                .arg(l->x() + last)
                                .arg(boxAt.x())
                                .arg(boxAt.right())));
    }
    // A button's caption inside the room the style gives its label, with the
    // focus frame's margin on either side, so that it touches no edge.
    for (const char* name : {"btnNew", "btnEdit", "btnSave", "btnDelete", "btnCancel", "btnClose"}) {
        auto* b = f.find<QPushButton>(name);
        QStyleOptionButton option;
        // initFrom takes over the widget's state, size, font and direction but not its caption, so
        // the text is set by hand.
        option.initFrom(b);
        option.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        const int margin = b->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, b);
        QVERIFY2(width(b, b->text()) + 2 * margin <= room.width() && QFontMetrics(b->font()).height() <= room.height(),
                 qPrintable(QString("%1: %2 px and margins of %3 in %4")
                                .arg(name)
                                .arg(width(b, b->text()))
                                .arg(margin)
                                .arg(room.width())));
    }
    for (const char* frame : {"frmSearch", "frmDets"}) {
        auto* g = f.find<QGroupBox>(frame);
        QVERIFY2(width(g, g->title()) < g->width(), frame);
    }
    for (const char* box : {"txtName", "txtContactNo"})
        QVERIFY2(QFontMetrics(f.box(box)->font()).height() + 4 <= f.box(box)->height(), box);
    QHeaderView* header = f.list()->horizontalHeader();
    // These are columns of the view's model, where the ids have no section; 0 is the names and 1
    // the numbers.
    for (int section : {0, 1})
        QVERIFY(QFontMetrics(header->font())
                    .horizontalAdvance(f.list()->model()->headerData(section, Qt::Horizontal).toString())
                < header->sectionSize(section));
    QVERIFY(f.list()->visualRect(f.list()->model()->index(0, 0)).height() >= QFontMetrics(f.list()->font()).height());
}

// Two models are looked at. The one from f.model() has three columns with the id first; the one
// the view reads has two. So the same name is at column 1 in the first and at column 0 in the
// second, and an index of one must not be handed to the other.
void TestWindow::listsContactsInStoreOrderWithHiddenIds()
{
    WindowFixture f(kThree);
    const std::vector<ContactRow> expected
        = {{"1", "Ana Reyes", "0917 111"}, {"2", "Niño O'Brien", "+63 2 222"}, {"3", "Cora", "333"}};
    QCOMPARE(f.listed(), expected);
    QCOMPARE(f.model()->index(1, 1).data().toString(), QString("Niño O'Brien"));

    QStringList headers, keys;
    for (int c = 0; c < f.model()->columnCount(); ++c) {
        headers << f.model()->headerData(c, Qt::Horizontal).toString();
        keys << f.model()->headerData(c, Qt::Horizontal, ContactListModel::ColumnKeyRole).toString();
    }
    QCOMPARE(headers, (QStringList{"IDNo", "Names", "Contact No."}));
    QCOMPARE(keys, (QStringList{"numero", "pangalan", "kontak"}));
    // The view shows the two columns that are seen; the ids have none there,
    // so nothing that reads the view (a screen reader) meets them.
    QHeaderView* header = f.list()->horizontalHeader();
    QVERIFY(!header->isHidden());
    QCOMPARE(f.list()->model()->columnCount(), 2);
    QCOMPARE(f.list()->model()->headerData(0, Qt::Horizontal).toString(), QString("Names"));
    QCOMPARE(f.list()->model()->headerData(1, Qt::Horizontal).toString(), QString("Contact No."));
    QCOMPARE(f.list()->model()->index(1, 0).data().toString(), QString("Niño O'Brien"));
    QCOMPARE(header->sectionSize(0), Pixels(4000)); // 266 at 96 dpi
    // 166 at 96 dpi and a 9 pt font, cut from 166.67.
    QCOMPARE(header->sectionSize(1), Pixels(2500));
    // Whichever cell is clicked, the current one is the row's name.
    QTest::mouseClick(f.list()->viewport(), Qt::LeftButton, {},
                      f.list()->visualRect(f.list()->model()->index(2, 1)).center());
    QCOMPARE(f.list()->currentIndex(), f.list()->model()->index(2, 0));
    QCOMPARE(f.details(), expected[2]);
    QVERIFY(!f.model()->flags(f.model()->index(0, 1)).testFlag(Qt::ItemIsEditable));
    QCOMPARE(f.list()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(f.list()->selectionBehavior(), QAbstractItemView::SelectRows);
}

void TestWindow::clickingARowShowsItsContact()
{
    WindowFixture f(kThree);
    QVERIFY(f.clickRow(1));
    QCOMPARE(f.details(), (ContactRow{"2", "Niño O'Brien", "+63 2 222"}));
    // A click on the row already selected shows it again.
    f.box("txtName")->setText("changed elsewhere");
    // This click changes neither the selection nor the current row, so no signal of such a change
    // comes with it. The details can only be refreshed by the click itself; a window that listened
    // to the selection alone would keep the altered text.
    QVERIFY(f.clickRow(1));
    QCOMPARE(f.details(), (ContactRow{"2", "Niño O'Brien", "+63 2 222"}));
}

void TestWindow::arrowKeyShowsNextContactOnRelease()
{
    WindowFixture f(kThree);
    QVERIFY(f.clickRow(0));
    f.list()->setFocus();
    QTest::keyPress(f.list(), Qt::Key_Down);
    // The press has already reached the list, but the details follow only at the release. Checking
    // between the two is what tells this apart from a window that updates on the press.
    QCOMPARE(f.details(), (ContactRow{"1", "Ana Reyes", "0917 111"}));
    QTest::keyRelease(f.list(), Qt::Key_Down);
    QCOMPARE(f.details(), (ContactRow{"2", "Niño O'Brien", "+63 2 222"}));
}

namespace {
// Where a cell's text is inked: the pixels that stand out from the cell's
// own background, in the image's pixels.
QRect InkedPart(const QImage& image, const QRect& logicalCell)
{
    // The image is in device pixels, the cell's rectangle in logical ones: at a ratio of 2, a cell
    // 266 wide covers 532 pixels of the image. The part of the cell outside the image is cut off,
    // since pixel() must not be asked for a point beyond it.
    const qreal scale = image.devicePixelRatio();
    const QRect cell = QTransform::fromScale(scale, scale).mapRect(logicalCell) & image.rect();
    // The most frequent colour in the cell is taken as its background, so the result does not
    // depend on the palette or on a highlight. This holds as long as the letters cover less of the
    // cell than the background does.
    std::map<QRgb, int> counts;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            ++counts[image.pixel(x, y)];
    const QRgb background
        = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })->first;
    // Starts null, and uniting a null rectangle with another gives the other, so it grows from the
    // first inked pixel. If nothing stands out it stays empty, which the caller has to check for.
    QRect inked;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 64)
                inked |= QRect(x, y, 1, 1);
    return inked;
}
} // namespace

void TestWindow::cellsShowOneLineWithinTheirColumn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    const QString longName = "Ana Maria de la Cruz Santos Reyes Bautista Gonzales y Villanueva del Rosario Mendoza";
    QTest::newRow("a short name") << "Ana Reyes" << Qt::LeftToRight;
    QTest::newRow("a name too long for its column") << longName << Qt::LeftToRight;
    // The three kinds of line break have rows of their own, because a text layout may break at
    // each of them and handling one does not take care of the others.
    QTest::newRow("a line break") << "Ana\nReyes" << Qt::LeftToRight;
    QTest::newRow("a Windows line break") << "Ana\r\nReyes" << Qt::LeftToRight;
    QTest::newRow("a Unicode line separator") << QString("Ana") + QChar::LineSeparator + "Reyes" << Qt::LeftToRight;
    QTest::newRow("a long line and a line break") << longName + "\nMendoza" << Qt::LeftToRight;
    // A text this long fills the column from either end, so this row tests the margins and the
    // single line more than the side on which the text begins. The short right-to-left name
    // further down tests that side.
    QTest::newRow("right-to-left script, too long")
        << QString::fromUtf8("محمد عبد الله بن عبد الرحمن بن عبد العزيز بن محمد بن سعود آل سعود الكبير")
        << Qt::LeftToRight;
    // The accents are separate code points that are drawn on the letter before them, and the tab
    // is a character without ink of its own; both must stay on the one line.
    QTest::newRow("a tab and combining marks") << QString::fromUtf8("Jose\u0301\tNin\u0303o") << Qt::LeftToRight;
    QTest::newRow("mirrored, a short name") << "Ana Reyes" << Qt::RightToLeft;
    QTest::newRow("mirrored, a right-to-left name") << QString::fromUtf8("محمد عبد الله") << Qt::RightToLeft;
    QTest::newRow("mirrored, a name too long") << longName << Qt::RightToLeft;
}

// A cell shows one line of its text, cut with an ellipsis inside the column
// rather than at its edge; the text begins at the column's start, the right
// end in a mirrored list (started with -reverse or in a right-to-left language).
void TestWindow::cellsShowOneLineWithinTheirColumn()
{
    QFETCH(QString, name);
    QFETCH(Qt::LayoutDirection, direction);
    WindowFixture f({{name.toStdString(), "0917 111"}});
    // Set on the finished window and not on the application: it passes to the window's children
    // and goes with the window, so no guard is needed to restore it.
    f.window->setLayoutDirection(direction);
    QTableView* const list = f.list();
    const QImage shown = list->viewport()->grab().toImage();
    const qreal scale = shown.devicePixelRatio();
    const QRect cell = QTransform::fromScale(scale, scale).mapRect(list->visualRect(list->model()->index(0, 0)));
    const QRect ink = InkedPart(shown, list->visualRect(list->model()->index(0, 0)));
    QVERIFY2(!ink.isEmpty(), "nothing is shown");
    const auto where = qPrintable(QString("the text is inked at x %1..%2, y %3..%4 in the cell at x %5..%6, y %7..%8")
                                      .arg(ink.left())
                                      .arg(ink.right())
                                      .arg(ink.top())
                                      .arg(ink.bottom())
                                      .arg(cell.left())
                                      .arg(cell.right())
                                      .arg(cell.top())
                                      .arg(cell.bottom()));
    // One line: a second would stand below the first, past the row.
    QVERIFY2(ink.top() >= cell.top() && ink.bottom() <= cell.bottom(), where);
    // A tall row could hold two lines and still pass the check above, so the ink must also be no
    // higher than one line of the font. The font's height is in logical pixels and the ink in the
    // image's, hence the scale.
    QVERIFY2(ink.height() <= QFontMetrics(list->font()).height() * scale, where);
    // Within the column, its margins kept at both ends.
    QVERIFY2(ink.left() > cell.left() && ink.right() < cell.right(), where);
    // The gap between the text and the end of the column where it should begin: left, or right
    // when mirrored. In a column 266 pixels wide it must be under 66, so a short name set against
    // the other end fails.
    const int start = direction == Qt::LeftToRight ? ink.left() - cell.left() : cell.right() - ink.right();
    QVERIFY2(start < cell.width() / 4, where);
}

// A click on a contact's number puts the list's focus frame round the whole
// row, as on its name: the frame marks the contact, not a cell of it.
void TestWindow::focusFrameGoesRoundTheWholeRow()
{
    WindowFixture f(kThree);
    QTableView* const list = f.list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 1)).center());
    // Focus may arrive only once the event loop has run, so this waits for it instead of asking
    // once. A picture taken too early could show no frame.
    QTRY_VERIFY(list->hasFocus());
    const QImage focused = list->viewport()->grab().toImage();
    QTest::keyClick(list, Qt::Key_Tab); // the focus leaves the list, the highlight stays
    QTRY_VERIFY(!list->hasFocus());
    const QImage unfocused = list->viewport()->grab().toImage();
    // The two pictures are to differ only in focus. Had the Tab moved the selection, the highlight
    // would have changed as well and its pixels would be counted as part of the frame below.
    QCOMPARE(f.selectedRow(), 1);

    const qreal scale = focused.devicePixelRatio();
    const QRect row
        = QTransform::fromScale(scale, scale)
              .mapRect(
                  list->visualRect(list->model()->index(1, 0)).united(list->visualRect(list->model()->index(1, 1))));
    // The frame is found as whatever differs between the two pictures, so the test needs to know
    // nothing of the colour or line style with which it is drawn.
    QRect frame;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != unfocused.pixel(x, y))
                frame |= QRect(x, y, 1, 1);
    // The tolerance in the image's pixels, for frames drawn just inside or outside the row and for
    // rounding: 2 at a scale of 1, 3 at 1.5.
    const int pixel = int(std::ceil(scale)) + 1;
    QVERIFY2(!frame.isEmpty(), "no focus frame");
    // All four edges are compared, because a frame round the name alone would match the row at the
    // left, top and bottom and miss it only at the right, by the width of the number's column.
    QVERIFY2(std::abs(frame.left() - row.left()) <= pixel && std::abs(frame.right() - row.right()) <= pixel
                 && std::abs(frame.top() - row.top()) <= pixel && std::abs(frame.bottom() - row.bottom()) <= pixel,
             qPrintable(QString("the frame is at x %1..%2, y %3..%4; the row at x %5..%6, y %7..%8")
                            .arg(frame.left())
                            .arg(frame.right())
                            .arg(frame.top())
                            .arg(frame.bottom())
                            .arg(row.left())
                            .arg(row.right())
                            .arg(row.top())
                            .arg(row.bottom())));
}

namespace {
// Goes row by row, so with two columns names and numbers alternate: the cell at row 1, column 0 is
// entry 1 * 2 + 0 = 2.
QStringList CellNames(QAccessibleTableInterface* table)
{
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            names << table->cellAt(row, column)->text(QAccessible::Name);
    return names;
}
} // namespace

// A screen reader meets a table of the two columns that are seen, each cell
// named with its text, the current row's name focused.
void TestWindow::screenReaderMeetsATableOfTheShownColumns()
{
    WindowFixture f(kThree);
    QTableView* const list = f.list();
    // Qt keeps this interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface* const shown = QAccessible::queryAccessibleInterface(list);
    QVERIFY(shown);
    QCOMPARE(shown->role(), QAccessible::Table);
    QCOMPARE(shown->text(QAccessible::Name), QString("Contacts"));
    QAccessibleTableInterface* const table = shown->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->columnDescription(0), QString("Names"));
    QCOMPARE(table->columnDescription(1), QString("Contact No."));
    QCOMPARE(CellNames(table), (QStringList{"Ana Reyes", "0917 111", "Niño O'Brien", "+63 2 222", "Cora", "333"}));
    // value(0) gives null when the list of header cells is empty, where an index would be out of
    // range; the next check catches that.
    QAccessibleInterface* const header = table->cellAt(0, 1)->tableCellInterface()->columnHeaderCells().value(0);
    QVERIFY(header);
    // Qt's table hands out a header cell of its own making, the asker's to
    // let go of unless it is registered already.
    struct LetGo {
        // The release is in a destructor because a failed comparison below returns at once and
        // would skip a last statement.
        QAccessibleInterface* header;
        ~LetGo()
        {
            if (!QAccessible::uniqueId(header))
                QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));
        }
    } letGo{header};
    QCOMPARE(header->role(), QAccessible::ColumnHeader);
    QCOMPARE(header->text(QAccessible::Name), QString("Contact No."));
    // Every child is found where the table says it is.
    for (int child = 0; child < shown->childCount(); ++child)
        QCOMPARE(shown->indexOfChild(shown->child(child)), child);

    // A click on the number: the name is the focused cell, both are selected.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 1)).center());
    QTRY_COMPARE(f.selectedRow(), 1);
    QVERIFY(table->cellAt(1, 0)->state().focused);
    QVERIFY(!table->cellAt(1, 1)->state().focused);
    QVERIFY(table->cellAt(1, 0)->state().selected && table->cellAt(1, 1)->state().selected);
    QVERIFY(!table->cellAt(0, 0)->state().selected);
    QCOMPARE(table->selectedRows(), QList<int>{1});
    QTest::keyClick(list, Qt::Key_Down);
    // The arrow key moves the focus down and leaves it in the name column, although the last click
    // was on a number.
    QVERIFY(table->cellAt(2, 0)->state().focused && !table->cellAt(1, 0)->state().focused);

    // What a deletion leaves is read over AT-SPI (tests/e2e/a11y.py): Qt's
    // table follows the model's rows only while a screen reader listens.
}

void TestWindow::secondFillMirrorsTheTable()
{
    WindowFixture f(kThree);
    // A second connection changes the file behind the window's back. One contact goes and one
    // comes, so the count is three before and after; only comparing the rows themselves shows
    // whether the list was read again.
    ContactDatabase other;
    other.openFile(f.dataFile().string());
    other.DeleteContact(ContactId::Integer(1));
    other.InsertContact("Dora", "444");
    // Loaded twice on purpose: a fill that added to the rows instead of replacing them would end
    // with nine.
    f.window->LoadContacts();
    f.window->LoadContacts();
    QCOMPARE(f.listed(), AllContactsIn(f.dataFile()));
    QCOMPARE(f.listed().size(), size_t(3));
}

void TestWindow::emptyTableGivesEmptyListAndBoxes()
{
    WindowFixture f;
    QVERIFY(f.started);
    QCOMPARE(f.model()->rowCount(), 0);
    QCOMPARE(f.details(), ContactRow{});
    QVERIFY(f.browsing());
    // clickRow reports that there is no such row, and the arrow key after it has no row to move
    // to; neither may put anything in the boxes.
    QVERIFY(!f.clickRow(0));
    QTest::keyClick(f.list(), Qt::Key_Down);
    QCOMPARE(f.details(), ContactRow{});
}

void TestWindow::tabVisitsListAndEnabledButtonsOnly()
{
    WindowFixture f(kThree);
    // Keyboard focus belongs to the active window. Without it focusWidget() could be null, and the
    // loop below calls it without checking.
    QVERIFY(f.activated);
    f.list()->setFocus();
    QStringList visited;
    // Six steps for five stops, so that the last one shows the round closing at the list. One Tab
    // leaves the list and does not walk through its cells, and btnSave and btnCancel, disabled
    // while browsing, are passed over.
    for (int i = 0; i < 6; ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, (QStringList{"listahan", "btnNew", "btnEdit", "btnDelete", "btnClose", "listahan"}));
}

void TestWindow::enterAndEscPressNothing()
{
    WindowFixture f(kThree);
    QVERIFY(f.activated);
    // The cast gives both entries the same type, without which the braces could not be looped
    // over.
    for (QWidget* target : {static_cast<QWidget*>(f.list()), f.find("btnNew")}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
    }
    f.list()->setFocus();
    QTest::keyClick(f.list(), Qt::Key_Return);
    // From here on the window is editing, the state in which Enter might be taken for Save and Esc
    // for Cancel. Either would show below, as a message, a lost text, a fourth contact or the end
    // of editing.
    QVERIFY(f.press("btnNew"));
    QTest::keyClicks(f.box("txtName"), "Dora");
    QTest::keyClick(f.box("txtName"), Qt::Key_Return);
    QTest::keyClick(f.box("txtName"), Qt::Key_Enter);
    QTest::keyClick(f.box("txtName"), Qt::Key_Escape);
    QVERIFY(f.messages.shown.empty());
    QVERIFY(f.editing());
    QCOMPARE(f.box("txtName")->text(), QString("Dora"));
    QCOMPARE(AllContactsIn(f.dataFile()).size(), size_t(3));
}

void TestWindow::unusableDatabaseEndsStartUp_data()
{
    QTest::addColumn<QString>("settings"); // "-": none; "fifo", "zero", "folder": such a thing in its place
    QTest::addColumn<QString>("database"); // notes.db: "-" none, "table" without tblContacts, "folder", else its bytes
    QTest::addColumn<bool>("warned");      // the connection warning came first
    QTest::addColumn<QString>("error");    // the second box begins with this ...
    QTest::addColumn<QString>("file");     // ... and names this file of the program's folder
    const QString names = "[DB_SETTINGS]\nDBNAME=notes.db\n";
    QTest::newRow("missing file") << names << "-" << true << "Error 14: "
                                  << "notes.db";
    QTest::newRow("contact file is a folder") << names << "folder" << true << "Error 14: "
                                              << "notes.db";
    QTest::newRow("not a database") << names << QString(5000, 'x') << true << "Error 26: "
                                    << "notes.db";
    // The file opens as a database, so the connection warning does not come; only reading the
    // table fails. This is the one row with a single message.
    QTest::newRow("no tblContacts") << names << "table" << false << "Error 1: no such table: tblContacts"
                                    << "notes.db";
    QTest::newRow("an Access file") << names << "jet" << true << "Error 26: "
                                    << "notes.db";
    // Without settings there is no database name to report, so the error names the settings file
    // instead. The same goes for the rows below it.
    QTest::newRow("no settings file") << "-"
                                      << "-" << true << "Error 14: "
                                      << "AppConfig.ini";
    QTest::newRow("settings without DBNAME") << "[DB_SETTINGS]\n"
                                             << "-" << true << "Error 14: "
                                             << "AppConfig.ini";
    QTest::newRow("settings file is a folder") << "folder"
                                               << "-" << true << "Error 21: "
                                               << "AppConfig.ini";
    // Opening a pipe to read it normally waits until someone opens it to write, and here nobody
    // does.
    QTest::newRow("settings file is a pipe") << "fifo"
                                             << "-" << true << "Error 22: "
                                             << "AppConfig.ini";
    // This file has no end, so reading it to the end would never finish.
    QTest::newRow("settings file is /dev/zero") << "zero"
                                                << "-" << true << "Error 22: "
                                                << "AppConfig.ini";
}

void TestWindow::unusableDatabaseEndsStartUp()
{
    QFETCH(QString, settings);
    QFETCH(QString, database);
    QFETCH(bool, warned);
    QFETCH(QString, error);
    QFETCH(QString, file);
    ProgramFolder folder;
    const auto ini = folder.file("AppConfig.ini");
    if (settings == "fifo")
        QCOMPARE(mkfifo(ini.c_str(), 0600), 0);
    else if (settings == "zero")
        std::filesystem::create_symlink("/dev/zero", ini);
    else if (settings == "folder")
        std::filesystem::create_directory(ini);
    else if (settings != "-")
        folder.writeSettings(settings.toStdString());
    // Makes a complete contact database first and then takes the table out, so that the file is
    // valid and lacks nothing else.
    if (database == "table") {
        QCOMPARE(CreateContactDatabase(folder.file("notes.db")), std::string());
        Connection raw;
        raw.open(folder.file("notes.db").string());
        raw.execute("DROP TABLE tblContacts");
    } else if (database == "jet") {
        std::filesystem::copy_file(std::filesystem::path(MORLIDAN_JET_FIXTURES) / "contacts-2000.mdb",
                                   folder.file("notes.db"));
    } else if (database == "folder") {
        std::filesystem::create_directory(folder.file("notes.db"));
    } else if (database != "-") {
        folder.writeFile("notes.db", database.toStdString());
    }
    ScriptedMessages shown;
    frmContacts window;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!window.Load());
    QVERIFY2(clock.elapsed() < 2000, "start-up hung on the file"); // a pipe must not block it
    // Checked before front() and back(), which must not be called on an empty list.
    QCOMPARE(shown.shown.size(), size_t(warned ? 2 : 1));
    if (warned)
        QCOMPARE(shown.shown.front(), kConnectionWarning);
    const RecordedMessage& last = shown.shown.back();
    QCOMPARE(last.style, MessageStyle::Error);
    // rfind with position 0 can match only at the very beginning, so this asks whether the text
    // starts with the error.
    QVERIFY2(last.text.rfind(error.toStdString(), 0) == 0, last.text.c_str());
    QVERIFY2(last.text.find(folder.file(file.toStdString()).string()) != std::string::npos, last.text.c_str());
    if (database == "jet") // the way out is named: the command and the file
        QVERIFY2(last.text.find("morlidan-migrate --settings '" + folder.file("notes.db").string() + "' '"
                                + folder.file("NEW.db").string() + "'")
                     != std::string::npos,
                 last.text.c_str());
    QVERIFY(!std::filesystem::exists(folder.file("gone.db")));
}

// Rows that do not fit in the list end start-up with a message, not a crash;
// after a command they are reported and the program goes on.
void TestWindow::listTooLargeIsReported()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    {
        ContactDatabase seed;
        seed.openFile(folder.file("contacts.db").string());
        // The name alone has 300 bytes, more than the limit of 200 set below, so a single row is
        // enough to overflow the list. The inner block ends the use of this database object before
        // the window loads the file.
        seed.InsertContact(std::string(300, 'a'), "1");
    }
    ScriptedMessages shown;
    frmContacts window;
    // Set before Load(), since the list is filled there.
    window.listModel()->setByteLimit(200);
    QVERIFY(!window.Load());
    // One message only: the database opened, so no connection warning comes before the error.
    QCOMPARE(shown.shown.size(), size_t(1));
    QVERIFY2(shown.shown[0].text.rfind("Error 18: ", 0) == 0, shown.shown[0].text.c_str());

    WindowFixture f(WindowFixture::Contacts{{"Ana", "1"}});
    // Set after the window has loaded, so the row already listed stays; the limit is met when the
    // list is read again after the save. The name typed below has 45 characters, over the limit by
    // itself.
    f.model()->setByteLimit(40);
    QVERIFY(f.press("btnNew"));
    QTest::keyClicks(f.box("txtName"), "a much longer name than the list can hold now");
    QTest::keyClicks(f.box("txtContactNo"), "2");
    // The answer is queued before the button is pressed, because the question comes up and is
    // answered during the press.
    f.messages.answerNext(MessageAnswer::Yes);
    QVERIFY(f.press("btnSave"));
    // The question comes first, then the report that the list could not be read.
    QCOMPARE(f.messages.shown.size(), size_t(2));
    QVERIFY2(f.messages.shown[1].text.find("The contact was saved, but the list could not be read again.\r\nError 18: ")
                 == 0,
             f.messages.shown[1].text.c_str());
    // The failed reading does not undo the save: the window is back in its browse state and the
    // file holds both contacts.
    QVERIFY(f.browsing());
    QCOMPARE(AllContactsIn(f.dataFile()).size(), size_t(2));
}

// Supplies main() with the application object and the run of the tests. The include after it
// brings in the code that moc generates, needed here because a class with Q_OBJECT is declared in
// a source file and not in a header.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
