// The record and menu commands, driven as a user would, checked on the
// messages shown, the rows in the contact file and the window's state.
#include "MessageBoxPresenter.h"
#include "WindowFixture.h"

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

namespace {
const std::vector<std::pair<std::string, std::string>> kThree = {{"Ana", "111"}, {"Ben", "222"}, {"Cora", "333"}};
const std::vector<ContactRow> kThreeRows = {{"1", "Ana", "111"}, {"2", "Ben", "222"}, {"3", "Cora", "333"}};

const char* const kSaveQuestion = "Gusto mo bang i-save ang mga datos na ito?|4|Seyb";
const char* const kDeleteQuestion = "Gusto mo na bang burahin ito?|4|Delete";
const char* const kCloseQuestion = "Gusto mo na ba talagang isarado ang program na ito?|4|Contacts";
const char* const kClearQuestion
    = "Do you really want to clear your records? All contacts will be erased!|4|Clear Records";

// Types text as key presses; a letter beyond ASCII comes as the text of a key
// the keyboard has no code for, as an input method sends it.
void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClicks(widget, QString(c));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// One step of a flow, as text:
//   "click NAME"        press a button or trigger a menu item (it must be usable)
//   "key KEY"           a key to the window: F4, Ctrl+P
//   "row N"             click row N of the list
//   "type NAME TEXT"    empty a box, then type into it
//   "typeover TEXT"     type into the focused box, over what is selected
//   "yes" / "no"        the answer to the next question
//   "alt L"             Alt+letter to the focused widget
//   "press KEY"         Return, Space, Tab, Shift, Up, Down, Home, End, PageUp, PageDown, Left or Right to the focused
//                       widget, with Ctrl when written Ctrl+KEY
//   "ctrlclick N"       as "list N", with Ctrl held
//   "list N"            a click on the list's row N (-1: below the last row), usable or not
//   "drag N"            the mouse pressed on row N, dragged below the last row and released there
//   "mousedown N"       the mouse pressed on row N and held; "mousemove N" moves it, held, to row N;
//                       "mouseup" lets it go where it is
//   "keydown KEY"       as "press KEY", the key held down; "keyup KEY" lets it go
//   "elsewhere SQL"     another program writes SQL into the contact file
//   "followed"          once the list shows what the file holds, as it follows by itself
void Run(WindowFixture& f, const QString& step)
{
    static QPoint mouseAt;
    const auto rowCentre = [&f](int row) { return f.list()->visualRect(f.list()->model()->index(row, 0)).center(); };
    const QString verb = step.section(' ', 0, 0);
    const QString rest = step.section(' ', 1);
    QWidget* const focused = QApplication::focusWidget() ? QApplication::focusWidget() : f.window.get();
    if (verb == "alt") {
        QTest::keyClick(focused, Qt::Key(Qt::Key_A + (rest.at(0).toUpper().unicode() - 'A')), Qt::AltModifier);
    } else if (verb == "press" || verb == "keydown" || verb == "keyup") {
        const std::map<QString, Qt::Key> keys{
            {"Return", Qt::Key_Return},     {"Space", Qt::Key_Space}, {"Tab", Qt::Key_Tab},
            {"Shift", Qt::Key_Shift},       {"Down", Qt::Key_Down},   {"Up", Qt::Key_Up},
            {"Home", Qt::Key_Home},         {"End", Qt::Key_End},     {"PageUp", Qt::Key_PageUp},
            {"PageDown", Qt::Key_PageDown}, {"Left", Qt::Key_Left},   {"Right", Qt::Key_Right}};
        const bool ctrl = rest.startsWith("Ctrl+");
        const QString key = ctrl ? rest.mid(5) : rest;
        QVERIFY2(keys.count(key), qPrintable("unknown key " + rest));
        const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        if (verb == "keydown")
            QTest::keyPress(focused, keys.at(key), modifiers);
        else if (verb == "keyup")
            QTest::keyRelease(focused, keys.at(key), modifiers);
        else
            QTest::keyClick(focused, keys.at(key), modifiers);
    } else if (verb == "list") {
        f.clickList(rest.toInt());
    } else if (verb == "ctrlclick") {
        f.clickList(rest.toInt(), Qt::ControlModifier);
    } else if (verb == "drag") {
        f.dragFromRowToBlank(rest.toInt());
    } else if (verb == "mousedown") {
        mouseAt = rowCentre(rest.toInt());
        QTest::mousePress(f.list()->viewport(), Qt::LeftButton, {}, mouseAt);
    } else if (verb == "mousemove") {
        mouseAt = rowCentre(rest.toInt());
        QMouseEvent move(QEvent::MouseMove, mouseAt, f.list()->viewport()->mapToGlobal(mouseAt), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.list()->viewport(), &move);
    } else if (verb == "mouseup") {
        QTest::mouseRelease(f.list()->viewport(), Qt::LeftButton, {}, mouseAt);
    } else if (verb == "elsewhere") {
        Connection other;
        other.open(f.dataFile().string());
        other.execute(rest.toUtf8().constData());
    } else if (verb == "followed") {
        QTRY_VERIFY(f.listed() == AllContactsIn(f.dataFile()));
    } else if (verb == "click") {
        QVERIFY2(f.press(rest.toLatin1().constData()), qPrintable(step + ": not usable"));
    } else if (verb == "key") {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.window.get(),
                        rest == "F4" ? Qt::Key_F4 : Qt::Key_P, rest == "F4" ? Qt::NoModifier : Qt::ControlModifier);
    } else if (verb == "row") {
        QVERIFY2(f.clickRow(rest.toInt()), qPrintable(step + ": list not usable"));
    } else if (verb == "type") {
        QLineEdit* box = f.box(rest.section(' ', 0, 0).toLatin1().constData());
        QVERIFY2(box->isEnabled(), qPrintable(step + ": box locked"));
        box->clear();
        TypeText(box, rest.section(' ', 1));
    } else if (verb == "typeover") {
        auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY2(box, qPrintable(step + ": no box has the focus"));
        TypeText(box, rest);
    } else if (verb == "yes" || verb == "no") {
        f.messages.answerNext(verb == "yes" ? MessageAnswer::Yes : MessageAnswer::No);
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}

std::vector<RecordedMessage> Messages(const QStringList& texts)
{
    std::vector<RecordedMessage> messages;
    for (const QString& text : texts) {
        const QStringList parts = text.split('|');
        messages.push_back({parts[0].toStdString(), MessageStyle(parts[1].toInt()), parts[2].toStdString()});
    }
    return messages;
}

std::vector<ContactRow> Rows(const QStringList& texts)
{
    std::vector<ContactRow> rows;
    for (const QString& text : texts) {
        const QStringList parts = text.split('|');
        rows.push_back({parts[0].toStdString(), parts[1].toStdString(), parts[2].toStdString()});
    }
    return rows;
}

QStringList Text(const std::vector<ContactRow>& rows)
{
    QStringList texts;
    for (const ContactRow& r : rows)
        texts << QString::fromStdString(r.IDNo + "|" + r.ConName + "|" + r.ContactNo);
    return texts;
}

// Runs the steps of a flow on a window started on kThree, then checks the
// messages shown (every question scripted) and the rows in the file: {"same"}
// for kThree unchanged.
void RunFlow(WindowFixture& f, const QStringList& steps, const QStringList& messages, const QStringList& rows)
{
    QVERIFY(f.started && f.activated);
    for (const QString& step : steps) {
        Run(f, step);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(f.messages.shown, Messages(messages));
    QCOMPARE(f.messages.unscriptedQuestions, 0);
    const std::vector<ContactRow> expected = rows == QStringList{"same"} ? kThreeRows : Rows(rows);
    QCOMPARE(Text(AllContactsIn(f.dataFile())), Text(expected));
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void flows_data();
    void flows();
    void userEvents_data();
    void userEvents();
    void contactWithEmptyNameCanBeEdited();
    void committedSaveWhoseListCannotBeReadStaysSaved();
    void foreignFilesActOnExactlyTheShownRow_data();
    void foreignFilesActOnExactlyTheShownRow();
    void fileReplacedWhileRunningTakesTheNextCommand();
    void editSelectsTheWholeName();
    void titleBarCloseEndsWithoutAsking();
    void lockedFileKeepsTypedContactUntilSaved();
    void lockedFileFailsDeleteAndKeepsTheList();
    void unusualTextIsStoredAndShownUnchanged_data();
    void unusualTextIsStoredAndShownUnchanged();
    void othersChangesMeanwhile_data();
    void othersChangesMeanwhile();
    void listFollowsOtherProgramsChanges();
    void followingOthersKeepsKeysTypedMeanwhile();
    void closingDoesNotWaitForAnotherProgramsLock();
    void listMirrorsTheFileThroughOwnAndOtherWrites_data();
    void listMirrorsTheFileThroughOwnAndOtherWrites();
    void listTakesAnAddedContactOnlyAfterItsLast_data();
    void listTakesAnAddedContactOnlyAfterItsLast();
    void questionsAnswerAltLettersAtOnce_data();
    void questionsAnswerAltLettersAtOnce();
};

void TestCommands::flows_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("messages"); // text|style|title, in order
    QTest::addColumn<QStringList>("rows");     // the contact file afterwards; {"same"} for unchanged
    QTest::addColumn<QString>("state");        // browse or editing
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("details"); // id|name|number in the boxes
    QTest::addColumn<QString>("focus");   // the focused control, or empty for any
    QTest::addColumn<int>("exitStatus");  // -1: the program goes on

    const QStringList same{"same"};
    const QString none = "||";
    auto flow = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    flow("new and save adds with the database's id")
        << QStringList{"click btnNew", "type txtName Dora", "type txtContactNo 444", "yes", "click btnSave"}
        << QStringList{kSaveQuestion} << QStringList{"1|Ana|111", "2|Ben|222", "3|Cora|333", "4|Dora|444"} << "browse"
        << "add"
        << "4|Dora|444"
        << "" << -1;
    flow("save with an empty name") << QStringList{"click btnNew", "type txtContactNo 444", "click btnSave"}
                                    << QStringList{"Pakiusap! Ilagay ang pangalan ng Kontak.|16|Missing data!"} << same
                                    << "editing"
                                    << "add"
                                    << "||444"
                                    << "txtName" << -1;
    flow("save with an empty number") << QStringList{"click btnNew", "type txtName Dora", "click btnSave"}
                                      << QStringList{"Pakiusap! Maglagay ng Kontak namber.|16|Missing data!"} << same
                                      << "editing"
                                      << "add"
                                      << "|Dora|"
                                      << "txtContactNo" << -1;
    flow("a name of blanks only is accepted")
        << QStringList{"click btnNew", "type txtName    ", "type txtContactNo 5", "yes", "click btnSave"}
        << QStringList{kSaveQuestion} << QStringList{"1|Ana|111", "2|Ben|222", "3|Cora|333", "4|   |5"} << "browse"
        << "add"
        << "4|   |5"
        << "" << -1;
    flow("no to the save question keeps editing")
        << QStringList{"click btnNew", "type txtName Dora", "type txtContactNo 444", "no", "click btnSave"}
        << QStringList{kSaveQuestion} << same << "editing"
        << "add"
        << "|Dora|444"
        << "" << -1;
    flow("edit right after start-up") << QStringList{"click btnEdit"} << QStringList{"Please record to edit.|48|Error"}
                                      << same << "browse"
                                      << "edit" << none << "" << -1;
    flow("edit after cancel") << QStringList{"row 1", "click btnEdit", "click btnCancel", "click btnEdit"}
                              << QStringList{"Please record to edit.|48|Error"} << same << "browse"
                              << "edit" << none << "" << -1;
    flow("edit and save changes only that row")
        << QStringList{"row 1", "click btnEdit", "typeover Benito", "type txtContactNo 2-2-2", "yes", "click btnSave"}
        << QStringList{kSaveQuestion} << QStringList{"1|Ana|111", "2|Benito|2-2-2", "3|Cora|333"} << "browse"
        << "edit"
        << "2|Benito|2-2-2"
        << "" << -1;
    flow("delete answered yes") << QStringList{"row 1", "yes", "click btnDelete"} << QStringList{kDeleteQuestion}
                                << QStringList{"1|Ana|111", "3|Cora|333"} << "browse"
                                << "" << none << "" << -1;
    flow("delete answered no") << QStringList{"row 1", "no", "click btnDelete"} << QStringList{kDeleteQuestion} << same
                               << "browse"
                               << ""
                               << "2|Ben|222"
                               << "" << -1;
    flow("delete with no contact shown") << QStringList{"click btnDelete"} << QStringList{"No record selected!|48|=)"}
                                         << same << "browse"
                                         << "" << none << "" << -1;
    flow("deleting the last contact") << QStringList{"row 0",          "yes", "click btnDelete",
                                                     "row 0",          "yes", "click btnDelete",
                                                     "row 0",          "yes", "click btnDelete",
                                                     "click btnDelete"}
                                      << QStringList{kDeleteQuestion, kDeleteQuestion, kDeleteQuestion,
                                                     "No record selected!|48|=)"}
                                      << QStringList{} << "browse"
                                      << "" << none << "" << -1;
    flow("clear records answered yes") << QStringList{"row 2", "yes", "click mnuLinis"} << QStringList{kClearQuestion}
                                       << QStringList{} << "browse"
                                       << "" << none << "" << -1;
    flow("clear records answered no") << QStringList{"row 2", "no", "click mnuLinis"} << QStringList{kClearQuestion}
                                      << same << "browse"
                                      << ""
                                      << "3|Cora|333"
                                      << "" << -1;
    flow("clear records while editing") << QStringList{"row 0", "click btnEdit", "yes", "click mnuLinis"}
                                        << QStringList{kClearQuestion} << QStringList{} << "editing"
                                        << "edit" << none << "" << -1;
    flow("saving an edit after clear records keeps the typed contact")
        << QStringList{"row 0", "click btnEdit", "yes", "click mnuLinis", "type txtName Dora", "type txtContactNo 4",
                       "yes",   "click btnSave"}
        << QStringList{kClearQuestion, kSaveQuestion} << QStringList{"4|Dora|4"} << "browse"
        << "edit"
        << "4|Dora|4"
        << "" << -1;
    flow("close answered no") << QStringList{"row 0", "no", "click btnClose"} << QStringList{kCloseQuestion} << same
                              << "browse"
                              << ""
                              << "1|Ana|111"
                              << "" << -1;
    flow("F4 answered no while editing") << QStringList{"click btnNew", "type txtName Dora", "no", "key F4"}
                                         << QStringList{kCloseQuestion} << same << "editing"
                                         << "add"
                                         << "|Dora|"
                                         << "" << -1;
    flow("close answered yes ends with status 0")
        << QStringList{"yes", "click btnClose"} << QStringList{kCloseQuestion} << same << "browse"
        << "" << none << "" << 0;
    flow("F4 answered yes while editing saves nothing")
        << QStringList{"click btnNew", "type txtName Dora", "type txtContactNo 4", "yes", "key F4"}
        << QStringList{kCloseQuestion} << same << "editing"
        << "add"
        << "|Dora|4"
        << "" << 0;
    flow("print touches nothing")
        << QStringList{"row 1", "click mnuPrint", "key Ctrl+P"}
        << QStringList{"Ay! diko pa pala nalagay ito, kung gusto mo ikaw nalang gumawa nito?|64|Contacts",
                       "Ay! diko pa pala nalagay ito, kung gusto mo ikaw nalang gumawa nito?|64|Contacts"}
        << same << "browse"
        << ""
        << "2|Ben|222"
        << "" << -1;
    flow("about while editing touches nothing")
        << QStringList{"row 1", "click btnEdit", "click mnuAbout"}
        << QStringList{"Basta ang alam ko lang, wala naman kwenta ang program na ito.\r\n-- Orvik :)|64|Contacts"}
        << same << "editing"
        << "edit"
        << "2|Ben|222"
        << "" << -1;
    // The boxes and the id always belong to the same contact: deleting right
    // after adding removes the contact just added, not the one shown before.
    flow("delete after an add removes the added contact")
        << QStringList{"row 0",         "click btnNew", "type txtName Dora", "type txtContactNo 444", "yes",
                       "click btnSave", "yes",          "click btnDelete"}
        << QStringList{kSaveQuestion, kDeleteQuestion} << same << "browse"
        << "add" << none << "" << -1;
    flow("new then cancel forgets the contact shown")
        << QStringList{"row 0", "click btnNew", "click btnCancel", "click btnDelete"}
        << QStringList{"No record selected!|48|=)"} << same << "browse"
        << "add" << none << "" << -1;
}

void TestCommands::flows()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, rows);
    QFETCH(QString, state);
    QFETCH(QString, mode);
    QFETCH(QString, details);
    QFETCH(QString, focus);
    QFETCH(int, exitStatus);

    WindowFixture f(kThree);
    RunFlow(f, steps, messages, rows);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Text(f.listed()), Text(AllContactsIn(f.dataFile()))); // the list mirrors the file
    QVERIFY2(state == "browse" ? f.browsing() : f.editing(), qPrintable("not in the " + state + " state"));
    QCOMPARE(f.window->mode(), mode);
    QCOMPARE(Text({f.details()}).constFirst(), details);
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QCOMPARE(f.exitStatus.value_or(-1), exitStatus);
}

// Clicks and keys as they reach the window from a user, checked on what the
// boxes show, which row the list highlights, where the focus is and what
// the file holds: the highlight always belongs to the contact shown.
void TestCommands::userEvents_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("rows");  // the contact file afterwards; {"same"} for unchanged
    QTest::addColumn<QString>("details");   // id|name|number in the boxes
    QTest::addColumn<QString>("highlight"); // selected row/current row, -1 for none
    QTest::addColumn<QString>("focus");     // the focused control, or empty for any

    const QStringList same{"same"};
    const QString none = "||";
    auto flow = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    flow("a click on the locked list keeps what was typed")
        << QStringList{"list 0",
                       "click btnNew",
                       "type txtName Dina Lopez",
                       "type txtContactNo 555",
                       "list 1",
                       "list -1",
                       "yes",
                       "click btnSave"}
        << QStringList{kSaveQuestion} << QStringList{"1|Ana|111", "2|Ben|222", "3|Cora|333", "4|Dina Lopez|555"}
        << "4|Dina Lopez|555"
        << "3/3"
        << "listahan";
    flow("Alt and the letter of a disabled command types nothing into the name")
        << QStringList{"list 1", "click btnEdit", "alt D", "alt N", "alt E", "yes", "click btnSave"}
        << QStringList{kSaveQuestion} << same << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("Alt and the letter of a disabled command types nothing into the number")
        << QStringList{"click btnNew", "type txtName Dina", "press Tab", "alt D", "alt N", "alt E", "alt Q"}
        << QStringList{} << same << "|Dina|"
        << "-1/-1"
        << "txtContactNo";
    flow("Alt and the letter of a disabled command in the list does nothing")
        << QStringList{"list 2", "alt S", "alt C", "alt Q"} << QStringList{} << same << "3|Cora|333"
        << "2/2"
        << "listahan";
    flow("after new and cancel a key in the list shows nothing")
        << QStringList{"list 0", "click btnNew", "click btnCancel", "press Shift", "alt E"}
        << QStringList{"Please record to edit.|48|Error"} << same << none << "-1/-1"
        << "";
    flow("after new and cancel a click below the rows shows nothing")
        << QStringList{"list 2", "click btnNew", "click btnCancel", "list -1", "click btnDelete"}
        << QStringList{"No record selected!|48|=)"} << same << none << "-1/-1"
        << "";
    flow("after a delete a click below the rows shows nothing")
        << QStringList{"list 1", "yes", "click btnDelete", "list -1", "press Shift"} << QStringList{kDeleteQuestion}
        << QStringList{"1|Ana|111", "3|Cora|333"} << none << "-1/-1"
        << "listahan";
    flow("after clear records nothing is highlighted")
        << QStringList{"list 1", "yes", "click mnuLinis", "list -1"} << QStringList{kClearQuestion} << QStringList{}
        << none << "-1/-1"
        << "";
    flow("Enter after a save presses nothing")
        << QStringList{"click btnNew",  "type txtName Dina", "type txtContactNo 5", "yes",
                       "click btnSave", "press Return",      "press Return"}
        << QStringList{kSaveQuestion} << QStringList{"1|Ana|111", "2|Ben|222", "3|Cora|333", "4|Dina|5"} << "4|Dina|5"
        << "3/3"
        << "listahan";
    flow("after an edit the saved row has the focus")
        << QStringList{"list 2", "click btnEdit", "typeover Corazon", "yes", "click btnSave", "press Down"}
        << QStringList{kSaveQuestion} << QStringList{"1|Ana|111", "2|Ben|222", "3|Corazon|333"} << "3|Corazon|333"
        << "2/2"
        << "listahan";
    flow("after cancel the list has the focus")
        << QStringList{"list 0", "click btnEdit", "click btnCancel"} << QStringList{} << same << none << "-1/-1"
        << "listahan";
    // With no row highlighted, End shows the last contact and every other
    // key that moves the first; the ids are not the rows' numbers, nor in
    // the names' order, so a wrong row shows as such.
    flow("at start-up no row has a focus band") << QStringList{} << QStringList{} << same << none << "-1/-1"
                                                << "listahan";
    flow("at start-up Down shows the first contact")
        << QStringList{"press Down", "press Down"} << QStringList{} << same << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("after new and cancel End shows the last contact")
        << QStringList{"list 0", "click btnNew", "click btnCancel", "press End"} << QStringList{} << same
        << "3|Cora|333"
        << "2/2"
        << "listahan";
    flow("after a delete End shows the last contact")
        << QStringList{"list 0", "yes", "click btnDelete", "press End"} << QStringList{kDeleteQuestion}
        << QStringList{"2|Ben|222", "3|Cora|333"} << "3|Cora|333"
        << "1/1"
        << "listahan";
    flow("after a delete PageDown shows the first contact")
        << QStringList{"list 2", "yes", "click btnDelete", "press PageDown"} << QStringList{kDeleteQuestion}
        << QStringList{"1|Ana|111", "2|Ben|222"} << "1|Ana|111"
        << "0/0"
        << "listahan";
    flow("after new and cancel Up shows the first contact")
        << QStringList{"list 2", "click btnNew", "click btnCancel", "press Up"} << QStringList{} << same << "1|Ana|111"
        << "0/0"
        << "listahan";
    flow("after clear records End shows the last of the new contacts")
        << QStringList{"yes", "click mnuLinis", "click btnNew", "type txtName Zoe", "type txtContactNo 9",
                       "yes", "click btnSave",  "click btnNew", "type txtName Abe", "type txtContactNo 1",
                       "yes", "click btnSave",  "click btnNew", "click btnCancel",  "press End"}
        << QStringList{kClearQuestion, kSaveQuestion, kSaveQuestion} << QStringList{"4|Zoe|9", "5|Abe|1"} << "5|Abe|1"
        << "1/1"
        << "listahan";
    flow("after clear records and a new contact Home shows the first")
        << QStringList{"yes", "click mnuLinis", "click btnNew", "type txtName Zoe", "type txtContactNo 9",
                       "yes", "click btnSave",  "click btnNew", "type txtName Abe", "type txtContactNo 1",
                       "yes", "click btnSave",  "click btnNew", "click btnCancel",  "press Home"}
        << QStringList{kClearQuestion, kSaveQuestion, kSaveQuestion} << QStringList{"4|Zoe|9", "5|Abe|1"} << "4|Zoe|9"
        << "0/0"
        << "listahan";
    // The highlight stays with the contact the boxes show.
    flow("a click below the rows keeps the contact shown highlighted")
        << QStringList{"list 1", "list -1"} << QStringList{} << same << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("a click below the rows after a key keeps the contact")
        << QStringList{"list 0", "press Down", "list -1"} << QStringList{} << same << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("Ctrl and a click on the highlighted row keep it highlighted")
        << QStringList{"list 1", "ctrlclick 1"} << QStringList{} << same << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("Ctrl+Space on the highlighted row keeps it highlighted")
        << QStringList{"list 1", "press Ctrl+Space"} << QStringList{} << same << "2|Ben|222"
        << "1/1"
        << "listahan";
    // The list's keys are a list's, whichever cell is current.
    flow("End from a highlighted contact shows the last")
        << QStringList{"list 1", "press End"} << QStringList{} << same << "3|Cora|333"
        << "2/2"
        << "listahan";
    flow("Home from a highlighted contact shows the first")
        << QStringList{"list 1", "press Home"} << QStringList{} << same << "1|Ana|111"
        << "0/0"
        << "listahan";
    flow("Left and Right keep the contact shown")
        << QStringList{"list 1", "press Right", "press Right", "press Left"} << QStringList{} << same << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("Tab leaves the list") << QStringList{"list 1", "press Tab"} << QStringList{} << same << "2|Ben|222"
                                << "1/1"
                                << "btnNew";
    flow("a drag from a row to below the rows shows that row")
        << QStringList{"list 0", "drag 2"} << QStringList{} << same << "3|Cora|333"
        << "2/2"
        << "listahan";
    flow("a drag from the highlighted row to below the rows keeps it")
        << QStringList{"list 0", "drag 0"} << QStringList{} << same << "1|Ana|111"
        << "0/0"
        << "listahan";
    // Another program writes while the mouse is held on the list: the list
    // follows meanwhile, and the click lands where it was pressed or let go.
    const QString dina = "elsewhere INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Dina', '444')";
    const QStringList four{"1|Ana|111", "2|Ben|222", "3|Cora|333", "4|Dina|444"};
    flow("a press held over a refill lands on the row pressed")
        << QStringList{"list 2", "mousedown 0", dina, "followed", "mouseup"} << QStringList{} << four << "1|Ana|111"
        << "0/0"
        << "listahan";
    flow("a drag held over a refill lands where it is let go")
        << QStringList{"list 2", "mousedown 0", "mousemove 1", dina, "followed", "mouseup"} << QStringList{} << four
        << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("a press on the highlighted row held over a refill keeps it")
        << QStringList{"list 1", "mousedown 1", dina, "followed", "mouseup"} << QStringList{} << four << "2|Ben|222"
        << "1/1"
        << "listahan";
    // A key that moves in the list shows its row when let go: a refill
    // between its press and its release keeps the row it moved to.
    flow("a key held over a refill lands on the row it moved to")
        << QStringList{"list 0", "keydown Down", dina, "followed", "keyup Down"} << QStringList{} << four << "2|Ben|222"
        << "1/1"
        << "listahan";
    flow("after a delete answered no the contact stays shown")
        << QStringList{"list 1", "no", "click btnDelete"} << QStringList{kDeleteQuestion} << same << "2|Ben|222"
        << "1/1"
        << "";
}

void TestCommands::userEvents()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, rows);
    QFETCH(QString, details);
    QFETCH(QString, highlight);
    QFETCH(QString, focus);

    WindowFixture f(kThree);
    RunFlow(f, steps, messages, rows);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(Text({f.details()}).constFirst(), details);
    QCOMPARE(QString("%1/%2").arg(f.selectedRow()).arg(f.currentRow()), highlight);
    if (!focus.isEmpty())
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
}

void TestCommands::contactWithEmptyNameCanBeEdited()
{
    WindowFixture f(WindowFixture::Contacts{{"", "555"}, {"Ben", "222"}});
    f.clickList(0);
    QCOMPARE(f.details(), (ContactRow{"1", "", "555"}));
    Run(f, "alt E");
    QVERIFY(f.editing());
    QCOMPARE(QApplication::focusWidget(), f.box("txtName"));
    Run(f, "typeover Ana");
    Run(f, "yes");
    Run(f, "alt S");
    QCOMPARE(f.messages.shown, Messages({kSaveQuestion}));
    QCOMPARE(AllContactsIn(f.dataFile()), (std::vector<ContactRow>{{"1", "Ana", "555"}, {"2", "Ben", "222"}}));
}

namespace {
int RefuseSelect(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_SELECT ? SQLITE_DENY : SQLITE_OK;
}
} // namespace

// The write is in the file even when reading the list back fails: the user
// is told so, the saved contact stays shown, and the next command relists.
void TestCommands::committedSaveWhoseListCannotBeReadStaysSaved()
{
    WindowFixture f(kThree);
    sqlite3* engine = dynamic_cast<ContactDatabase&>(f.window->database()).connection().handle();
    Run(f, "click btnNew");
    Run(f, "type txtName Dina");
    Run(f, "type txtContactNo 5");
    Run(f, "yes");
    sqlite3_set_authorizer(engine, RefuseSelect, nullptr);
    Run(f, "alt S");
    sqlite3_set_authorizer(engine, nullptr, nullptr);

    QCOMPARE(f.messages.shown,
             Messages({kSaveQuestion,
                       "The contact was saved, but the list could not be read again.\r\n"
                       "Error 23: not authorized|48|Contacts"}));
    std::vector<ContactRow> expected = kThreeRows;
    expected.push_back({"4", "Dina", "5"});
    QCOMPARE(AllContactsIn(f.dataFile()), expected);
    QVERIFY(f.browsing());
    QCOMPARE(f.details(), (ContactRow{"4", "Dina", "5"}));
    QCOMPARE(f.listed(), kThreeRows);

    Run(f, "alt E"); // the next command reads the list again, and edits the saved contact
    QCOMPARE(f.listed(), expected);
    QVERIFY(f.editing());
    QCOMPARE(f.selectedRow(), 3);
    QCOMPARE(f.details(), (ContactRow{"4", "Dina", "5"}));
}

namespace {
// Every row of the file, each column as its storage class and its bytes.
QStringList Dump(const std::filesystem::path& file)
{
    Connection connection;
    connection.open(file.string());
    Statement rows(connection,
                   "SELECT typeof(IDNo) || ':' || hex(IDNo), typeof(ConName) || ':' || hex(ConName), "
                   "typeof(ContactNo) || ':' || hex(ContactNo) FROM tblContacts");
    QStringList dump;
    while (rows.step())
        dump << QString::fromStdString(std::string(rows.columnText(0)) + " " + std::string(rows.columnText(1)) + " "
                                       + std::string(rows.columnText(2)));
    return dump;
}

const char* const kOurs = "DELETE FROM tblContacts;";
const char* const kUntyped = "DROP TABLE tblContacts; CREATE TABLE tblContacts (IDNo, ConName, ContactNo);";
const char* const kTextIds
    = "DROP TABLE tblContacts; CREATE TABLE tblContacts (IDNo TEXT, ConName TEXT, ContactNo TEXT);";
} // namespace

// Files that other programs wrote: whatever the ids are, a command acts on
// exactly the row shown, and a column the user left alone keeps its bytes.
void TestCommands::foreignFilesActOnExactlyTheShownRow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("row");         // the row clicked
    QTest::addColumn<QString>("command"); // "name X" or "number X" (Edit, Save), or "delete"
    QTest::addColumn<bool>("refused");    // the id names no single row: nothing is written

    const QString ends = QString(kOurs)
        + "INSERT INTO tblContacts VALUES (-9223372036854775808, 'Min', '1'), "
          "(0, 'Zero', '2'), (9223372036854775807, 'Max', '3');";
    QTest::newRow("lowest id, edit") << ends << 0 << "name Minnie" << false;
    QTest::newRow("lowest id, delete") << ends << 0 << "delete" << false;
    QTest::newRow("highest id, edit") << ends << 2 << "number 9" << false;
    const QString texts = QString(kTextIds)
        + "INSERT INTO tblContacts VALUES ('1', 'One', '1'), ('1.5', 'Half', '2'), "
          "('A7', 'A', '3'), ('abc', 'Abc', '4');";
    QTest::newRow("text id 1.5 beside 1, edit") << texts << 1 << "name Halfway" << false;
    QTest::newRow("text id A7, delete") << texts << 2 << "delete" << false;
    QTest::newRow("text id abc, edit") << texts << 3 << "number 44" << false;
    const QString numbers = QString(kUntyped)
        + "INSERT INTO tblContacts VALUES (2, 'Two', '2'), (2.5, 'TwoHalf', '3'), "
          "(0.1, 'Tenth', '4'), (X'00FF', 'Blob', '5'), (255, 'Int', '6');";
    QTest::newRow("real id beside an integer, edit") << numbers << 1 << "name Twice" << false;
    QTest::newRow("real id 0.1, delete") << numbers << 2 << "delete" << false;
    QTest::newRow("blob id, edit") << numbers << 3 << "number 55" << false;
    const QString nulls = QString(kUntyped) + "INSERT INTO tblContacts VALUES (NULL, 'Nobody', '1'), (1, 'One', '2');";
    QTest::newRow("Null id, edit") << nulls << 0 << "name Somebody" << true;
    QTest::newRow("Null id, delete") << nulls << 0 << "delete" << true;
    const QString twins
        = QString(kUntyped) + "INSERT INTO tblContacts VALUES (5, 'A', '1'), (5, 'B', '2'), (6, 'C', '3');";
    QTest::newRow("shared id, edit") << twins << 1 << "name Bee" << true;
    QTest::newRow("shared id, delete") << twins << 0 << "delete" << true;
    const QString latin1 = QString(kOurs)
        + "INSERT INTO tblContacts VALUES (1, CAST(X'4A6F73E9' AS TEXT), '1'), "
          "(2, X'00FF41', '2'), (3, 'Ana', CAST(X'3031E9' AS TEXT));";
    QTest::newRow("Latin-1 name, number changed") << latin1 << 0 << "number 0917" << false;
    QTest::newRow("Latin-1 name, typed over") << latin1 << 0 << "name José" << false;
    QTest::newRow("blob name, number changed") << latin1 << 1 << "number 12" << false;
    QTest::newRow("Latin-1 number, name changed") << latin1 << 2 << "name Anna" << false;
    const QString huge = QString(kOurs)
        + "INSERT INTO tblContacts VALUES (1, printf('%.*c', 1000000, 'x'), '1'), "
          "(2, 'Ben', printf('%.*c', 1000000, '7'));";
    QTest::newRow("huge name, number changed") << huge << 0 << "number 2" << false;
    QTest::newRow("huge number, name changed") << huge << 1 << "name Benny" << false;
}

void TestCommands::foreignFilesActOnExactlyTheShownRow()
{
    QFETCH(QString, sql);
    QFETCH(int, row);
    QFETCH(QString, command);
    QFETCH(bool, refused);

    WindowFixture f({}, sql.toStdString());
    QVERIFY(f.started && f.activated);
    const QStringList before = Dump(f.dataFile());
    f.clickList(row);
    const auto asShown = [](const std::string& bytes) { return QString::fromStdString(bytes).toStdString(); };
    const ContactRow listed = f.model()->contact(row);
    QCOMPARE(f.details(), (ContactRow{asShown(listed.IDNo), asShown(listed.ConName), asShown(listed.ContactNo)}));

    const QString verb = command.section(' ', 0, 0);
    const QString text = command.section(' ', 1);
    QStringList expected = before;
    if (verb == "delete") {
        Run(f, "yes");
        Run(f, "click btnDelete");
        expected.removeAt(row);
    } else {
        Run(f, "click btnEdit");
        Run(f, verb == "name" ? "typeover " + text : "type txtContactNo " + text);
        Run(f, "yes");
        Run(f, "click btnSave");
        QStringList columns = expected[row].split(' ');
        columns[verb == "name" ? 1 : 2] = "text:" + QString::fromLatin1(text.toUtf8().toHex().toUpper());
        expected[row] = columns.join(' ');
    }
    if (refused) {
        expected = before;
        QCOMPARE(f.messages.shown.size(), size_t(2));
        QCOMPARE(f.messages.shown[1].style, MessageStyle::Error);
        QVERIFY2(f.messages.shown[1].text.find("nothing was changed") != std::string::npos,
                 f.messages.shown[1].text.c_str());
        QVERIFY(verb == "delete" ? f.browsing() : f.editing()); // what was typed stays for another try
        if (verb == "name")
            QCOMPARE(f.box("txtName")->text(), text);
    } else {
        QCOMPARE(f.messages.shown.size(), size_t(1));
        QVERIFY(f.browsing());
    }
    QCOMPARE(Dump(f.dataFile()), expected);
    QCOMPARE(f.listed().size(), size_t(expected.size()));
}

// A backup restored, or a sync tool, puts another file at the path: the next
// command works on that one. With no file there, the user is told so.
void TestCommands::fileReplacedWhileRunningTakesTheNextCommand()
{
    WindowFixture f(kThree);
    const auto other = f.folder.file("restored.db");
    QCOMPARE(CreateContactDatabase(other), std::string());
    {
        ContactDatabase restored;
        restored.openFile(other.string());
        restored.InsertContact("Zed", "9");
    }
    std::filesystem::rename(other, f.dataFile());
    for (const char* step : {"click btnNew", "type txtName Dina", "type txtContactNo 5", "yes", "click btnSave"})
        Run(f, step);
    QCOMPARE(f.messages.shown, Messages({kSaveQuestion}));
    const std::vector<ContactRow> restoredRows{{"1", "Zed", "9"}, {"2", "Dina", "5"}};
    QCOMPARE(AllContactsIn(f.dataFile()), restoredRows);
    QCOMPARE(f.listed(), restoredRows);

    std::filesystem::remove(f.dataFile());
    for (const char* step : {"click btnNew", "type txtName Eve", "type txtContactNo 6", "yes", "click btnSave"})
        Run(f, step);
    QCOMPARE(f.messages.shown.size(), size_t(3));
    const std::string gone = "Error 14: the contact file " + f.dataFile().string() + " is gone";
    QVERIFY2(f.messages.shown[2].text.rfind(gone, 0) == 0, f.messages.shown[2].text.c_str());
    QVERIFY(f.editing());
    QCOMPARE(f.details(), (ContactRow{"", "Eve", "6"}));
    QVERIFY(!std::filesystem::exists(f.dataFile()));
}

void TestCommands::editSelectsTheWholeName()
{
    WindowFixture f(kThree);
    QVERIFY(f.activated);
    QVERIFY(f.clickRow(2));
    QVERIFY(f.press("btnEdit"));
    QCOMPARE(QApplication::focusWidget(), f.box("txtName"));
    QCOMPARE(f.box("txtName")->selectedText(), QString("Cora"));
}

void TestCommands::titleBarCloseEndsWithoutAsking()
{
    WindowFixture f(kThree);
    QVERIFY(f.press("btnNew"));
    QTest::keyClicks(f.box("txtName"), "Dora");
    QVERIFY(f.window->close());
    QVERIFY(f.messages.shown.empty());
    QCOMPARE(AllContactsIn(f.dataFile()), kThreeRows);
}

void TestCommands::lockedFileKeepsTypedContactUntilSaved()
{
    WindowFixture f(kThree);
    WriteLock lock(f.dataFile());
    Run(f, "click btnNew");
    Run(f, "type txtName Dora");
    Run(f, "type txtContactNo 444");
    Run(f, "yes");
    Run(f, "click btnSave");
    QCOMPARE(f.messages.shown.size(), size_t(2));
    QCOMPARE(f.messages.shown[1].style, MessageStyle::Error);
    QCOMPARE(f.messages.shown[1].text, std::string("Error 5: database is locked"));
    QVERIFY(f.editing());
    QCOMPARE(f.details(), (ContactRow{"", "Dora", "444"}));

    lock.release();
    Run(f, "yes");
    Run(f, "click btnSave");
    QCOMPARE(f.messages.shown.size(), size_t(3));
    QVERIFY(f.browsing());
    std::vector<ContactRow> expected = kThreeRows;
    expected.push_back({"4", "Dora", "444"});
    QCOMPARE(AllContactsIn(f.dataFile()), expected);
    QCOMPARE(f.details(), (ContactRow{"4", "Dora", "444"}));
}

void TestCommands::lockedFileFailsDeleteAndKeepsTheList()
{
    WindowFixture f(kThree);
    WriteLock lock(f.dataFile());
    Run(f, "row 1");
    Run(f, "yes");
    Run(f, "click btnDelete");
    Run(f, "yes");
    Run(f, "click mnuLinis");
    QCOMPARE(f.messages.shown.size(), size_t(4));
    QCOMPARE(f.messages.shown[1].style, MessageStyle::Error);
    QCOMPARE(f.messages.shown[3].style, MessageStyle::Error);
    QCOMPARE(f.listed(), kThreeRows);
    QCOMPARE(f.details(), (ContactRow{"2", "Ben", "222"}));
    lock.release();
    QCOMPARE(AllContactsIn(f.dataFile()), kThreeRows);
}

void TestCommands::unusualTextIsStoredAndShownUnchanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::newRow("10,000 characters") << QString(10000, u'm') << "0917";
    QTest::newRow("right-to-left") << QString::fromUtf8("مريم الحسن") << QString::fromUtf8("٠٩١٧");
    QTest::newRow("emoji") << QString::fromUtf8("Lola 👵🏽 ❤️") << "📞 123";
    QTest::newRow("SQL-looking") << "'); DROP TABLE tblContacts; --"
                                 << "1' OR '1'='1";
    QTest::newRow("number with letters and symbols") << "Ana"
                                                     << "+63 (917) ABC-defg #12; ext.*";
}

void TestCommands::unusualTextIsStoredAndShownUnchanged()
{
    QFETCH(QString, name);
    QFETCH(QString, number);
    WindowFixture f(kThree);
    QVERIFY(f.press("btnNew"));
    f.box("txtName")->setText(name);
    f.box("txtContactNo")->setText(number);
    f.messages.answerNext(MessageAnswer::Yes);
    QVERIFY(f.press("btnSave"));

    std::vector<ContactRow> expected = kThreeRows;
    expected.push_back({"4", name.toStdString(), number.toStdString()});
    QCOMPARE(AllContactsIn(f.dataFile()), expected);
    QCOMPARE(f.listed().back(), expected.back());
    // The list shows the start of a long value; the boxes get all of it.
    const QString shownName = name.size() <= 512 ? name : name.left(512) + QChar(0x2026);
    QCOMPARE(f.model()->index(3, ContactListModel::NameColumn).data().toString(), shownName);
    QCOMPARE(f.model()->index(3, ContactListModel::NumberColumn).data().toString(), number);
    QCOMPARE(f.box("txtName")->text(), name);
    QCOMPARE(f.box("txtContactNo")->text(), number);
}

namespace {
// What another program on the same file does.
void OtherProgram(const std::filesystem::path& file, const QString& sql)
{
    Connection other;
    other.open(file.string());
    other.execute(sql.toUtf8().constData());
}

const char* const kDeletedQuestion = "Someone else deleted this contact while you were editing it.\r\n"
                                     "Save what you typed as a new contact?|4|Seyb";
} // namespace

// Ben is being edited (the name typed over) when another program changes or
// deletes him: the Save never overwrites or brings back a contact unseen.
void TestCommands::othersChangesMeanwhile_data()
{
    QTest::addColumn<QString>("other");       // what the other program does meanwhile
    QTest::addColumn<QStringList>("answers"); // to the save question, then to the next one
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("rows"); // the contact file afterwards
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("details"); // id|name|number in the boxes
    QTest::addColumn<QString>("command"); // Save over the contact edited, or Delete of the one shown

    const QString changed = "UPDATE tblContacts SET ConName = 'Benjamin', ContactNo = '999' WHERE IDNo = 2";
    const QString conflict = "Someone else changed this contact while you were editing it.\r\n"
                             "Now saved: \"Benjamin\", \"999\"\r\nYou typed: \"Benito\", \"222\"\r\n"
                             "Save what you typed over it? (No keeps the other version.)|4|Seyb";
    QTest::newRow("changed meanwhile, what was typed saved over it")
        << changed << QStringList{"yes", "yes"} << QStringList{kSaveQuestion, conflict}
        << QStringList{"1|Ana|111", "2|Benito|222", "3|Cora|333"} << "browse"
        << "2|Benito|222"
        << "save";
    QTest::newRow("changed meanwhile, the other version kept")
        << changed << QStringList{"yes", "no"} << QStringList{kSaveQuestion, conflict}
        << QStringList{"1|Ana|111", "2|Benjamin|999", "3|Cora|333"} << "browse"
        << "2|Benjamin|999"
        << "save";
    QTest::newRow("changed meanwhile to just what was typed")
        << "UPDATE tblContacts SET ConName = 'Benito' WHERE IDNo = 2" << QStringList{"yes"}
        << QStringList{kSaveQuestion} << QStringList{"1|Ana|111", "2|Benito|222", "3|Cora|333"} << "browse"
        << "2|Benito|222"
        << "save";
    QTest::newRow("deleted meanwhile, stored as a new contact")
        << "DELETE FROM tblContacts WHERE IDNo = 2" << QStringList{"yes", "yes"}
        << QStringList{kSaveQuestion, kDeletedQuestion} << QStringList{"1|Ana|111", "3|Cora|333", "4|Benito|222"}
        << "browse"
        << "4|Benito|222"
        << "save";
    QTest::newRow("deleted meanwhile, not stored")
        << "DELETE FROM tblContacts WHERE IDNo = 2" << QStringList{"yes", "no"}
        << QStringList{kSaveQuestion, kDeletedQuestion} << QStringList{"1|Ana|111", "3|Cora|333"} << "editing"
        << "2|Benito|222"
        << "save";
    QTest::newRow("cleared meanwhile, stored as a new contact")
        << "DELETE FROM tblContacts" << QStringList{"yes", "yes"} << QStringList{kSaveQuestion, kDeletedQuestion}
        << QStringList{"4|Benito|222"} << "browse"
        << "4|Benito|222"
        << "save";
    // A Delete, like a Save, acts only on the contact as it was shown.
    const QString deleteConflict = "Someone else changed this contact since it was shown.\r\n"
                                   "Now saved: \"Benjamin\", \"999\"\r\nShown: \"Ben\", \"222\"\r\n"
                                   "Delete it all the same? (No keeps it, and shows it as it is now.)|4|Delete";
    QTest::newRow("changed meanwhile, deleted all the same")
        << changed << QStringList{"yes", "yes"} << QStringList{kDeleteQuestion, deleteConflict}
        << QStringList{"1|Ana|111", "3|Cora|333"} << "browse"
        << "||"
        << "delete";
    QTest::newRow("changed meanwhile, kept and shown as it is now")
        << changed << QStringList{"yes", "no"} << QStringList{kDeleteQuestion, deleteConflict}
        << QStringList{"1|Ana|111", "2|Benjamin|999", "3|Cora|333"} << "browse"
        << "2|Benjamin|999"
        << "delete";
}

void TestCommands::othersChangesMeanwhile()
{
    QFETCH(QString, other);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, rows);
    QFETCH(QString, state);
    QFETCH(QString, details);
    QFETCH(QString, command);

    WindowFixture f(kThree);
    const bool saving = command == "save";
    RunFlow(f, saving ? QStringList{"row 1", "click btnEdit", "typeover Benito"} : QStringList{"row 1"}, {}, {"same"});
    OtherProgram(f.dataFile(), other);
    RunFlow(f, answers + QStringList{saving ? "click btnSave" : "click btnDelete"}, messages, rows);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(state == "browse" ? f.browsing() : f.editing(), qPrintable("not in the " + state + " state"));
    QCOMPARE(Text({f.details()}).constFirst(), details);
    if (state == "editing")
        QCOMPARE(QApplication::focusWidget(), f.box("txtName"));
    QTRY_COMPARE(Text(f.listed()), Text(AllContactsIn(f.dataFile())));
}

// Another program's changes appear in the list by themselves; the boxes,
// and what is typed in them, stay as they are.
void TestCommands::listFollowsOtherProgramsChanges()
{
    WindowFixture f(kThree);
    QVERIFY(f.started && f.activated);
    f.clickList(1);
    OtherProgram(f.dataFile(),
                 "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Dora', '444'); "
                 "UPDATE tblContacts SET ContactNo = '2-2-2' WHERE IDNo = 2");
    QTRY_COMPARE(Text(f.listed()), Text(AllContactsIn(f.dataFile())));
    QCOMPARE(f.listed().size(), size_t(4));
    QCOMPARE(f.details(), (ContactRow{"2", "Ben", "222"}));
    QCOMPARE(f.selectedRow(), 1);

    // The contact shown deleted elsewhere: the boxes empty, as after a Delete of the window's own.
    OtherProgram(f.dataFile(), "DELETE FROM tblContacts WHERE IDNo = 2");
    QTRY_COMPARE(f.listed().size(), size_t(3));
    QCOMPARE(f.details(), (ContactRow{"", "", ""}));
    QCOMPARE(f.selectedRow(), -1);

    // While editing, the locked list follows and the typed text stays.
    f.clickList(0);
    Run(f, "click btnEdit");
    Run(f, "typeover Anita");
    OtherProgram(f.dataFile(), "DELETE FROM tblContacts WHERE IDNo = 3");
    QTRY_COMPARE(f.listed().size(), size_t(2));
    QVERIFY(f.editing());
    QCOMPARE(f.details(), (ContactRow{"1", "Anita", "111"}));
    QCOMPARE(QApplication::focusWidget(), f.box("txtName"));
    QVERIFY(f.messages.shown.empty());
}

namespace {
// A slow disk under every connection opened while it lives: each step of
// the engine waits a little, the first queues a key for the box.
struct SlowDisk {
    QLineEdit* box = nullptr;
    std::atomic<int> steps{0};
    static inline SlowDisk* current = nullptr;

    static int Step(void*)
    {
        if (current->steps == 0) // a key the window system queues while the list is read
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(current->box, new QKeyEvent(type, Qt::Key_X, Qt::NoModifier, "x"));
        if (current->steps++ < 30)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 0;
    }
    static int Opened(sqlite3* engine, char**, const sqlite3_api_routines*)
    {
        sqlite3_progress_handler(engine, 1, &SlowDisk::Step, nullptr);
        return SQLITE_OK;
    }
    using EntryPoint = void (*)();
    explicit SlowDisk(QLineEdit* typedInto) : box(typedInto)
    {
        current = this;
        sqlite3_auto_extension(reinterpret_cast<EntryPoint>(&SlowDisk::Opened));
    }
    ~SlowDisk()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<EntryPoint>(&SlowDisk::Opened));
        current = nullptr;
    }
};
} // namespace

// The list following another program's change takes long (a slow disk),
// and the user types meanwhile: the read is on a thread of its own, so the
// keys reach the box while it goes on, and the list follows afterwards.
void TestCommands::followingOthersKeepsKeysTypedMeanwhile()
{
    WindowFixture f(kThree);
    QVERIFY(f.started && f.activated);
    Run(f, "click btnNew");
    QLineEdit* name = f.box("txtName");
    QCOMPARE(QApplication::focusWidget(), name);
    OtherProgram(f.dataFile(), "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Dora', '444')");
    int stepsWhenTyped = -1;
    {
        SlowDisk disk(name);
        QObject::connect(name, &QLineEdit::textChanged, name, [&] { stepsWhenTyped = disk.steps; });
        QTRY_COMPARE(f.listed().size(), size_t(4));
        QVERIFY(disk.steps >= 30); // the read was slow indeed
    }
    QCOMPARE(name->text(), QString("x"));
    QVERIFY2(stepsWhenTyped >= 0 && stepsWhenTyped < 30,
             qPrintable(QString("the key was taken after %1 of 30 slow steps of the read").arg(stepsWhenTyped)));
}

namespace {
// Another program that takes the file's lock the moment the next connection
// is opened on it (the list's reader, on its own thread), and keeps it.
struct LockOnNextOpen {
    static inline sqlite3* other = nullptr;
    static inline std::atomic<bool> locked{false};
    static int Opened(sqlite3*, char**, const sqlite3_api_routines*)
    {
        if (!locked.exchange(true))
            sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        return SQLITE_OK;
    }
    using EntryPoint = void (*)();
    explicit LockOnNextOpen(sqlite3* by)
    {
        other = by;
        locked = false;
        sqlite3_auto_extension(reinterpret_cast<EntryPoint>(&LockOnNextOpen::Opened));
    }
    ~LockOnNextOpen() { sqlite3_cancel_auto_extension(reinterpret_cast<EntryPoint>(&LockOnNextOpen::Opened)); }
};
} // namespace

// Another program changes the file, then holds it locked while the list's
// reader opens it: the reader waits for the lock on its own thread. Closing
// the window then ends that wait at once rather than when the engine's lock
// wait runs out; the window stood frozen on the screen till then.
void TestCommands::closingDoesNotWaitForAnotherProgramsLock()
{
    WindowFixture f(kThree);
    QVERIFY(f.started && f.activated);
    Connection other;
    other.open(f.dataFile().string());
    const LockOnNextOpen lock(other.handle());
    other.execute("INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Dora', '444')");
    QTRY_VERIFY(LockOnNextOpen::locked); // the reader is open, and waits for the lock
    QElapsedTimer closing;
    closing.start();
    f.window.reset();
    const qint64 took = closing.elapsed();
    other.execute("ROLLBACK");
    QVERIFY2(
        took < ContactDatabase::kBusyTimeoutMs / 2,
        qPrintable(
            QString("closing took %1 ms, the lock wait being %2 ms").arg(took).arg(ContactDatabase::kBusyTimeoutMs)));
}

void TestCommands::listMirrorsTheFileThroughOwnAndOtherWrites_data()
{
    QTest::addColumn<QString>("sql");     // the table as this or another program made it
    QTest::addColumn<bool>("followsOwn"); // the list takes the program's own writes without a full read
    QTest::addColumn<QString>("midway");  // what another program makes of the table halfway through
    QTest::newRow("own file") << QString() << true << QString();
    QTest::newRow("ids given again after the last is deleted")
        << QString("DROP TABLE tblContacts; CREATE TABLE tblContacts (IDNo INTEGER PRIMARY KEY, ConName TEXT, "
                   "ContactNo TEXT); INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '1'), ('Ben', '2');")
        << true << QString();
    // A read may go through an index that holds every column, in its order.
    QTest::newRow("covering index") << QString("CREATE INDEX byAll ON tblContacts (ConName, ContactNo);") << false
                                    << QString();
    // Each write changes other rows too.
    QTest::newRow("trigger") << QString(
        "CREATE TRIGGER touch AFTER INSERT ON tblContacts BEGIN "
        "UPDATE tblContacts SET ContactNo = ContactNo || '+' WHERE IDNo = (SELECT min(IDNo) FROM "
        "tblContacts); END;") << false
                             << QString();
    QTest::newRow("numbers kept as numbers")
        << QString("DROP TABLE tblContacts; CREATE TABLE tblContacts (IDNo INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "ConName TEXT, ContactNo NUMERIC);")
        << true << QString();
    QTest::newRow("ids not the row's key")
        << QString("DROP TABLE tblContacts; CREATE TABLE tblContacts (IDNo INTEGER, ConName TEXT, ContactNo TEXT); "
                   "CREATE TRIGGER number AFTER INSERT ON tblContacts WHEN new.IDNo IS NULL BEGIN "
                   "UPDATE tblContacts SET IDNo = 100 - rowid WHERE rowid = new.rowid; END;")
        << false << QString();
    // From then on each write changes other rows too, or a read goes another way.
    QTest::newRow("trigger made midway")
        << QString() << false
        << QString("CREATE TRIGGER touch AFTER DELETE ON tblContacts BEGIN "
                   "UPDATE tblContacts SET ConName = ConName || '-' WHERE IDNo = (SELECT max(IDNo) FROM tblContacts); "
                   "END;");
    QTest::newRow("covering index made midway")
        << QString() << false << QString("CREATE INDEX byAll ON tblContacts (ConName, ContactNo);");
}

// Random New/Save, Edit/Save, Delete and Clear Records, some after another
// program changed the file: after each, the list holds exactly the file's
// rows in the file's order, and highlights exactly the contact shown.
void TestCommands::listMirrorsTheFileThroughOwnAndOtherWrites()
{
    QFETCH(QString, sql);
    QFETCH(bool, followsOwn);
    QFETCH(QString, midway);
    WindowFixture f(kThree, sql.toStdString());
    QVERIFY(f.started && f.activated);
    ContactDatabase other;
    other.openFile(f.dataFile().string());
    QSignalSpy refills(f.model(), &QAbstractItemModel::modelReset);

    std::mt19937 random(21);
    auto below = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const QStringList names = {"Zita", "Ana", "Mara", "Bong", "Ñora", "Lito"};
    int followed = 0;
    for (int step = 0; step < 120; ++step) {
        constexpr int kMidway = 60;
        if (step == kMidway && !midway.isEmpty()) {
            OtherProgram(f.dataFile(), midway);
            followed = 0; // what counts is from here on
        }
        const std::vector<ContactRow> before = AllContactsIn(f.dataFile());
        const bool elsewhere = below(3) == 0;
        if (elsewhere) {
            const int what = below(3);
            if (what == 0 || before.empty())
                other.InsertContact(names[below(6)].toStdString() + " o", std::to_string(step));
            else if (what == 1) {
                const ContactRow& row = before[below(int(before.size()))];
                other.UpdateContact(ContactId::Integer(std::stoll(row.IDNo)), {row.ConName, row.ContactNo},
                                    "Other " + std::to_string(step), std::nullopt);
            } else
                other.DeleteContact(ContactId::Integer(std::stoll(before[below(int(before.size()))].IDNo)));
        }
        const int rows = f.model()->rowCount();
        const QString name = names[below(6)] + " " + QString::number(step);
        QStringList steps;
        const int command = below(12);
        if (command < 5 || rows == 0)
            steps = {"click btnNew", "type txtName " + name, "type txtContactNo 0" + QString::number(step), "yes",
                     "click btnSave"};
        else if (command < 9)
            // The second yes answers the question of a contact the other
            // program changed or deleted meanwhile: save what was typed.
            steps = {"row " + QString::number(below(rows)),
                     "click btnEdit",
                     "type txtName " + name,
                     "yes",
                     "yes",
                     "click btnSave"};
        else if (command < 11)
            steps = {"row " + QString::number(below(rows)), "yes", "click btnDelete"};
        else
            steps = {"yes", "click mnuLinis"};
        const int refillsBefore = int(refills.count());
        for (const QString& s : steps) {
            Run(f, s);
            if (QTest::currentTestFailed())
                return;
        }
        const QString what = QString("step %1: %2").arg(step).arg(steps.join(", "));
        for (const RecordedMessage& message : f.messages.shown)
            QVERIFY2(message.style == MessageStyle::YesNo, qPrintable(what + ": " + message.text.c_str()));
        f.messages.shown.clear();

        const std::vector<ContactRow> fresh = AllContactsIn(f.dataFile());
        QCOMPARE(Text(f.listed()), Text(fresh));
        const std::string shown = f.details().IDNo;
        int highlight = -1;
        for (std::size_t row = 0; row < fresh.size() && !shown.empty(); ++row)
            if (fresh[row].IDNo == shown)
                highlight = int(row);
        QVERIFY2(f.selectedRow() == highlight && f.currentRow() == highlight, qPrintable(what));
        QVERIFY(f.browsing());
        if (!elsewhere && command < 11 && int(refills.count()) == refillsBefore)
            ++followed;
    }
    // Where the list can take the program's own writes, it does (most of
    // them: one after another program's change is a full read), and only there.
    if (followsOwn)
        QVERIFY2(followed > 40, qPrintable(QString::number(followed)));
    else
        QCOMPARE(followed, 0);
}

// A contact added is put last only where a read would put it there: after
// the last id of a list in id order. Anywhere else the list is read again,
// and following leaves it as it was.
void TestCommands::listTakesAnAddedContactOnlyAfterItsLast_data()
{
    QTest::addColumn<QString>("ids");     // the list's ids, in its order; "t:" before a text id
    QTest::addColumn<QString>("removed"); // the id of a contact deleted first, if any
    QTest::addColumn<QString>("added");   // the id of the contact added
    QTest::addColumn<bool>("followed");
    QTest::newRow("after the last") << "1,2,3"
                                    << ""
                                    << "4" << true;
    QTest::newRow("into an empty list") << ""
                                        << ""
                                        << "7" << true;
    QTest::newRow("after the last, a digit longer") << "9,10"
                                                    << ""
                                                    << "100" << true;
    QTest::newRow("before the last, fewer digits") << "90,100"
                                                   << ""
                                                   << "99" << false;
    QTest::newRow("the last id again") << "1,2,3"
                                       << ""
                                       << "3" << false;
    QTest::newRow("between two") << "1,2,30"
                                 << ""
                                 << "4" << false;
    QTest::newRow("negative ids, after the last") << "-5,-2"
                                                  << ""
                                                  << "-1" << true;
    QTest::newRow("negative ids, before the last") << "-2"
                                                   << ""
                                                   << "-3" << false;
    QTest::newRow("a list not in id order") << "1,3,2"
                                            << ""
                                            << "9" << false;
    QTest::newRow("a list with a text id") << "1,t:a"
                                           << ""
                                           << "9" << false;
    QTest::newRow("an id that is no number") << "1,2"
                                             << ""
                                             << "x" << false;
    QTest::newRow("the last deleted, then one after the one before it") << "1,2,5"
                                                                        << "5"
                                                                        << "3" << true;
    QTest::newRow("the last deleted, then the one before it again") << "1,2,5"
                                                                    << "5"
                                                                    << "2" << false;
}

void TestCommands::listTakesAnAddedContactOnlyAfterItsLast()
{
    QFETCH(QString, ids);
    QFETCH(QString, removed);
    QFETCH(QString, added);
    QFETCH(bool, followed);
    using Change = ContactStore::RowChange;
    const auto idOf = [](const QString& text) {
        return text.startsWith("t:") ? ContactId{ContactId::Kind::Text, text.mid(2).toStdString()}
                                     : ContactId{ContactId::Kind::Integer, text.toStdString()};
    };
    ContactListModel model;
    model.refill([&](const auto& onRow) {
        for (const QString& text : ids.split(',', Qt::SkipEmptyParts)) {
            const ContactId id = idOf(text);
            onRow({id.value, "Name " + id.value, "1", id.kind});
        }
    });
    if (!removed.isEmpty())
        QVERIFY(model.follow({Change::Kind::Removed, idOf(removed), {}, {}}));
    QStringList before;
    for (int row = 0; row < model.rowCount(); ++row)
        before << QString::fromStdString(model.id(row).value);
    QCOMPARE(model.follow({Change::Kind::Appended, idOf(added), "Dora", "4"}), followed);
    QStringList after;
    for (int row = 0; row < model.rowCount(); ++row)
        after << QString::fromStdString(model.id(row).value);
    QCOMPARE(after, followed ? before + QStringList{added} : before);
}

void TestCommands::questionsAnswerAltLettersAtOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Alt+Y") << int(Qt::Key_Y) << int(MessageAnswer::Yes);
    QTest::newRow("Alt+N") << int(Qt::Key_N) << int(MessageAnswer::No);
}

// A Yes/No box's Alt and letter answer it at once, as Enter does: the box is
// gone when the key has been handled, before the next key comes.
void TestCommands::questionsAnswerAltLettersAtOnce()
{
    QFETCH(int, key);
    QFETCH(int, answer);
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const MessageBoxPresenter boxes(&window);
    bool goneAtOnce = false;
    QTimer::singleShot(0, [&] {
        QWidget* const box = QApplication::activeModalWidget();
        QVERIFY(qobject_cast<QMessageBox*>(box));
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box, Qt::Key(key), Qt::AltModifier);
        goneAtOnce = !box->isVisible();
        if (!goneAtOnce)
            QTest::keyClick(box, Qt::Key_Escape); // the box still ends, failing below
    });
    const MessageAnswer given = ShowMessage("Gusto mo bang i-save ang mga datos na ito?", MessageStyle::YesNo, "Seyb");
    QVERIFY(goneAtOnce);
    QCOMPARE(int(given), answer);
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
