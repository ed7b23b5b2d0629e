// The window as it starts: layout, states, the contact list and showing a contact.
#include "WindowFixture.h"

#include <QHeaderView>
#include <QLabel>

namespace {
const std::vector<std::pair<std::string, std::string>> kThree = {
    {"Ana Reyes", "0917 111"}, {"Niño O'Brien", "+63 2 222"}, {"Cora", "333"}};
const RecordedMessage kConnectionWarning{
    "Oopss! naka-encounter ng error habang sumusubok na kumonek sa database.", MessageStyle::Warning, "Contacts"};
} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void opensInBrowseStateAtTopLeft();
    void layoutFollowsTheDesign();
    void listsContactsInStoreOrderWithHiddenIds();
    void clickingARowShowsItsContact();
    void arrowKeyShowsNextContactOnRelease();
    void secondFillMirrorsTheTable();
    void emptyTableGivesEmptyListAndBoxes();
    void tabVisitsListAndEnabledButtonsOnly();
    void enterAndEscPressNothing();
    void unusableDatabaseEndsStartUp_data();
    void unusableDatabaseEndsStartUp();
};

void TestWindow::opensInBrowseStateAtTopLeft()
{
    WindowFixture f(kThree);
    QVERIFY(f.started);
    QVERIFY(f.messages.shown.empty());
    QVERIFY(f.browsing());
    QCOMPARE(f.window->mode(), QString());
    QCOMPARE(f.window->pos(), QPoint(0, 0));
    QCOMPARE(f.details(), ContactRow{});
    QVERIFY(!f.box("txtIDNo")->isVisible());
    // Locked details still show their text: a disabled frame, visible boxes.
    QVERIFY(f.box("txtName")->isVisible());
    QVERIFY(!f.box("txtName")->isEnabled());
}

void TestWindow::layoutFollowsTheDesign()
{
    WindowFixture f;
    QCOMPARE(f.window->windowTitle(), QString("Morlidan"));
    QCOMPARE(f.window->centralWidget()->size(), QSize(456, 461)); // 6840 x 6915 twips
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
    QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(f.window->windowIcon().availableSizes(), (QList<QSize>{{32, 32}, {16, 16}}));

    struct Expected { const char* name; QRect geometry; QString caption; };
    const Expected controls[] = {
        {"frmSearch", {0, 0, 457, 329}, "List"},        {"listahan", {8, 16, 441, 305}, {}},
        {"frmDets", {0, 328, 457, 73}, "Details"},     {"Label1", {8, 24, 81, 25}, "NAME"},
        {"Label2", {8, 48, 105, 17}, "CONTACT NO."},   {"txtName", {80, 16, 361, 24}, {}},
        {"txtContactNo", {80, 40, 321, 24}, {}},       {"txtIDNo", {424, 48, 25, 25}, {}},
        {"btnNew", {8, 408, 49, 33}, "&New"},          {"btnEdit", {56, 408, 49, 33}, "&Edit"},
        {"btnSave", {104, 408, 49, 33}, "&Save"},      {"btnDelete", {152, 408, 49, 33}, "&Delete"},
        {"btnCancel", {200, 408, 49, 33}, "&Cancel"},  {"btnClose", {376, 408, 73, 33}, "Cl&ose"},
    };
    for (const Expected& c : controls) {
        QWidget* w = f.find(c.name);
        QVERIFY2(w->geometry() == c.geometry, c.name);
        if (auto* b = qobject_cast<QPushButton*>(w))
            QCOMPARE(b->text(), c.caption);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            QCOMPARE(g->title(), c.caption);
        else if (auto* l = qobject_cast<QLabel*>(w))
            QCOMPARE(l->text(), c.caption);
    }
    QCOMPARE(f.find<QLabel>("Label1")->buddy(), f.box("txtName"));
    QCOMPARE(f.find<QLabel>("Label2")->buddy(), f.box("txtContactNo"));
    QVERIFY(!f.list()->accessibleName().isEmpty());
    QVERIFY(f.find("frmSearch")->font().bold());
    QCOMPARE(f.find("frmSearch")->font().pointSizeF(), 9.0);
    QCOMPARE(f.box("txtName")->font().pointSizeF(), 8.25);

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

void TestWindow::listsContactsInStoreOrderWithHiddenIds()
{
    WindowFixture f(kThree);
    const std::vector<ContactRow> expected = {
        {"1", "Ana Reyes", "0917 111"}, {"2", "Niño O'Brien", "+63 2 222"}, {"3", "Cora", "333"}};
    QCOMPARE(f.listed(), expected);
    QCOMPARE(f.model()->index(1, 1).data().toString(), QString("Niño O'Brien"));

    QStringList headers, keys;
    for (int c = 0; c < f.model()->columnCount(); ++c) {
        headers << f.model()->headerData(c, Qt::Horizontal).toString();
        keys << f.model()->headerData(c, Qt::Horizontal, ContactListModel::ColumnKeyRole).toString();
    }
    QCOMPARE(headers, (QStringList{"IDNo", "Names", "Contact No."}));
    QCOMPARE(keys, (QStringList{"numero", "pangalan", "kontak"}));
    QHeaderView* header = f.list()->header();
    QVERIFY(!header->isHidden());
    QCOMPARE(header->sectionSize(0), 0);
    QCOMPARE(header->sectionSize(1), 266); // 4000 twips
    QCOMPARE(header->sectionSize(2), 166); // 2500 twips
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
    QVERIFY(f.clickRow(1));
    QCOMPARE(f.details(), (ContactRow{"2", "Niño O'Brien", "+63 2 222"}));
}

void TestWindow::arrowKeyShowsNextContactOnRelease()
{
    WindowFixture f(kThree);
    QVERIFY(f.clickRow(0));
    f.list()->setFocus();
    QTest::keyPress(f.list(), Qt::Key_Down);
    QCOMPARE(f.details(), (ContactRow{"1", "Ana Reyes", "0917 111"}));
    QTest::keyRelease(f.list(), Qt::Key_Down);
    QCOMPARE(f.details(), (ContactRow{"2", "Niño O'Brien", "+63 2 222"}));
}

void TestWindow::secondFillMirrorsTheTable()
{
    WindowFixture f(kThree);
    ContactDatabase other;
    other.openFile(f.dataFile().string());
    other.DeleteContact(ContactId::Integer(1));
    other.InsertContact("Dora", "444");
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
    QVERIFY(!f.clickRow(0));
    QTest::keyClick(f.list(), Qt::Key_Down);
    QCOMPARE(f.details(), ContactRow{});
}

void TestWindow::tabVisitsListAndEnabledButtonsOnly()
{
    WindowFixture f(kThree);
    QVERIFY(f.activated);
    f.list()->setFocus();
    QStringList visited;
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
    for (QWidget* target : {static_cast<QWidget*>(f.list()), f.find("btnNew")}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
    }
    f.list()->setFocus();
    QTest::keyClick(f.list(), Qt::Key_Return);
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
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("fileIsBad");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("messages"); // how many before the error: the warning or none
    QTest::newRow("missing file") << QByteArray("[DB_SETTINGS]\nDBNAME=gone.db\n") << false << 14 << QByteArray("w");
    QTest::newRow("no settings") << QByteArray() << false << 14 << QByteArray("w");
    QTest::newRow("no table") << QByteArray("[DB_SETTINGS]\nDBNAME=notes.db\n") << true << 1 << QByteArray("");
}

void TestWindow::unusableDatabaseEndsStartUp()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, fileIsBad);
    QFETCH(int, code);
    QFETCH(QByteArray, messages);
    ProgramFolder folder;
    if (!settings.isEmpty())
        folder.writeSettings(settings.toStdString());
    if (fileIsBad) {
        QCOMPARE(CreateContactDatabase(folder.file("notes.db")), std::string());
        Connection raw;
        raw.open(folder.file("notes.db").string());
        raw.execute("DROP TABLE tblContacts");
    }
    ScriptedMessages shown;
    frmContacts window;
    QVERIFY(!window.Load());
    QCOMPARE(shown.shown.size(), size_t(messages.size() + 1));
    if (!messages.isEmpty())
        QCOMPARE(shown.shown.front(), kConnectionWarning);
    const RecordedMessage& error = shown.shown.back();
    QCOMPARE(error.style, MessageStyle::Error);
    QVERIFY2(error.text.rfind("Error " + std::to_string(code) + ": ", 0) == 0, error.text.c_str());
    QVERIFY(!std::filesystem::exists(folder.file("gone.db")));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
