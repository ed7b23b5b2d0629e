// The window on a PostgreSQL server: it works as with the file, keeps what
// was typed when the server goes away, and refuses settings it must not use.
#include "ContactListModel.h"
#include "ScriptedMessages.h"
#include "ServerContacts.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "frmContacts.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <sys/stat.h>

namespace {
// A program folder whose AppConfig.ini names a server.
struct ServerFolder {
    explicit ServerFolder(const std::string& connection)
    {
        folder.writeSettings("[DB_SETTINGS]\r\nDBNAME=contacts.db\r\nSERVER=" + connection + "\r\n");
    }
    ProgramFolder folder;
};

// One started window, driven by clicks and typing as a user would.
struct Window {
    frmContacts form;
    bool started = false;
    Window()
    {
        form.setEndProgram([](int) {});
        started = form.Load();
        form.show();
    }
    template <typename T = QWidget>
    T* find(const char* name) { return form.findChild<T*>(QLatin1String(name)); }
    void click(const char* button)
    {
        auto* b = find<QPushButton>(button);
        QVERIFY2(b && b->isEnabled(), button);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void type(const char* box, const QString& text)
    {
        find<QLineEdit>(box)->clear();
        QTest::keyClicks(find<QLineEdit>(box), text);
    }
    QStringList names()
    {
        QStringList names;
        for (int row = 0; row < form.listModel()->rowCount(); ++row)
            names << form.listModel()->index(row, ContactListModel::NameColumn).data().toString();
        return names;
    }
    bool editing() { return find("btnSave")->isEnabled() && !find("btnNew")->isEnabled(); }
    void clickRow(int row)
    {
        auto* list = find<QTreeView>("listahan");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }
    // What the boxes show: id|name|number.
    QString details()
    {
        return find<QLineEdit>("txtIDNo")->text() + "|" + find<QLineEdit>("txtName")->text() + "|"
            + find<QLineEdit>("txtContactNo")->text();
    }
    // New, then the name and the number typed.
    void startAdding(const QString& name, const QString& number)
    {
        click("btnNew");
        type("txtName", name);
        type("txtContactNo", number);
    }
};

std::vector<ContactRow> OnServer(const std::string& connection)
{
    ServerContacts server(connection);
    return AllContacts(server);
}

// morlidan-newdb with these arguments: its exit status and what it printed.
std::pair<int, QString> NewDb(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(MORLIDAN_NEWDB), arguments);
    if (!tool.waitForFinished(30000))
        return {-1, "did not finish"};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
}
} // namespace

class TestServerWindow : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        if (!TestServer::Shared())
            QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    }
    void addEditDeleteAsWithTheFile();
    void twoWindowsSeeEachOthersContacts();
    void saveWhileTheServerIsDownKeepsTheTypedContact();
    void startUpRefusals_data();
    void startUpRefusals();
    void twoWindowsEditingOneContact_data();
    void twoWindowsEditingOneContact();
    void otherWindowsChangesAppearByThemselves();
};

void TestServerWindow::addEditDeleteAsWithTheFile()
{
    const std::string connection = TestServer::Shared()->freshDatabase("morlidan_window");
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.startAdding("Dina", "555");
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QCOMPARE(OnServer(connection), (std::vector<ContactRow>{{"1", "Dina", "555"}}));
    QCOMPARE(w.find<QLineEdit>("txtIDNo")->text(), QString("1"));

    w.click("btnEdit");
    QTest::keyClicks(w.find<QLineEdit>("txtName"), "Dina Lopez"); // over the selected name
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QCOMPARE(OnServer(connection), (std::vector<ContactRow>{{"1", "Dina Lopez", "555"}}));

    messages.answerNext(MessageAnswer::Yes);
    w.click("btnDelete");
    QCOMPARE(OnServer(connection), std::vector<ContactRow>{});
    QCOMPARE(w.names(), QStringList{});
    QCOMPARE(messages.shown.size(), size_t(3)); // the three questions, no error
}

void TestServerWindow::twoWindowsSeeEachOthersContacts()
{
    const std::string connection = TestServer::Shared()->freshDatabase("morlidan_window");
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window first, second;
    QVERIFY(first.started && second.started);
    for (auto [window, name] : {std::pair{&first, "Dina"}, std::pair{&second, "Eve"}, std::pair{&first, "Fay"}}) {
        window->startAdding(name, "1");
        messages.answerNext(MessageAnswer::Yes);
        window->click("btnSave");
    }
    QCOMPARE(second.names(), (QStringList{"Dina", "Eve"}));
    QCOMPARE(first.names(), (QStringList{"Dina", "Eve", "Fay"}));
}

// The server goes away in the middle of editing: the Save fails with the
// server's number for it, nothing typed is lost, and once the server is back
// the same Save stores the contact once.
void TestServerWindow::saveWhileTheServerIsDownKeepsTheTypedContact()
{
    QTemporaryDir scratch;
    QCOMPARE(chmod(scratch.path().toLocal8Bit().constData(), 0755), 0); // the server's own user goes in
    const TestServer server = TestServer::Own(scratch.path().toStdString() + "/pg");
    const std::string connection = server.freshDatabase("morlidan_down");
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.startAdding("Dina", "555");

    server.stop(true);
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QCOMPARE(messages.shown.size(), size_t(2));
    QVERIFY2(messages.shown[1].text.rfind("Error 08006: ", 0) == 0, messages.shown[1].text.c_str());
    QVERIFY(w.editing());
    QCOMPARE(w.find<QLineEdit>("txtName")->text(), QString("Dina"));
    QCOMPARE(w.find<QLineEdit>("txtContactNo")->text(), QString("555"));

    server.start();
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QCOMPARE(messages.shown, (std::vector<RecordedMessage>{messages.shown[0], messages.shown[1], messages.shown[0]}));
    QVERIFY(!w.editing());
    QCOMPARE(OnServer(connection), (std::vector<ContactRow>{{"1", "Dina", "555"}}));
    QCOMPARE(w.names(), QStringList{"Dina"});
    server.stop(false);
}

void TestServerWindow::startUpRefusals_data()
{
    QTest::addColumn<QString>("setting");   // SERVER=; "-notable": a database without tblContacts
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("error");     // the second box begins with this
    QTest::addColumn<QString>("mentions");  // and says this
    QTest::newRow("a password in the URI")
        << "postgresql://postgres:s3cret@127.0.0.1/x" << true << "Error 28000: " << "~/.pgpass";
    QTest::newRow("a password as a key") << "host=127.0.0.1 dbname=x password=s3cret" << true << "Error 28000: "
                                         << "PGPASSFILE";
    QTest::newRow("no server there") << "host=127.0.0.1 port=1 dbname=nowhere connect_timeout=3" << true
                                     << "Error 08006: cannot connect to the server 127.0.0.1:1, database nowhere"
                                     << "";
    QTest::newRow("no tblContacts") << "-notable" << false << "Error 42P01: " << "tblcontacts";
}

void TestServerWindow::startUpRefusals()
{
    QFETCH(QString, setting);
    QFETCH(bool, warned);
    QFETCH(QString, error);
    QFETCH(QString, mentions);
    std::string connection = setting.toStdString();
    if (setting == "-notable") {
        const TestServer server = *TestServer::Shared();
        connection = server.freshDatabase("morlidan_notable");
        server.execute("morlidan_notable", "DROP TABLE tblContacts");
    }
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window w;
    QVERIFY(!w.started);
    QCOMPARE(messages.shown.size(), size_t(warned ? 2 : 1));
    const std::string& text = messages.shown.back().text;
    QVERIFY2(text.rfind(error.toStdString(), 0) == 0, text.c_str());
    QVERIFY2(text.find(mentions.toStdString()) != std::string::npos, text.c_str());
    QVERIFY2(text.find("s3cret") == std::string::npos, "a password was shown");
}

// Two computers on one contact: the second changes, deletes or clears it
// while the first is editing it; the first one's Save says so and asks.
void TestServerWindow::twoWindowsEditingOneContact_data()
{
    QTest::addColumn<QString>("other");  // what the second window does meanwhile
    QTest::addColumn<bool>("yes");       // the first one's answer to the question that follows
    QTest::addColumn<QString>("asked");  // that question begins so
    QTest::addColumn<QString>("rows");   // the server afterwards, id|name|number;...
    QTest::addColumn<QString>("shown");  // the first window's boxes
    QTest::addColumn<bool>("editing");   // the first window afterwards
    const QString changed = "Someone else changed this contact while you were editing it.\r\n"
                            "Now saved: \"Benjamin\", \"222\"\r\nYou typed: \"Benito\", \"222\"";
    const QString deleted = "Someone else deleted this contact";
    QTest::newRow("edited there, yours saved over it")
        << "edit" << true << changed << "1|Ana|111;2|Benito|222" << "2|Benito|222" << false;
    QTest::newRow("edited there, theirs kept") << "edit" << false << changed << "1|Ana|111;2|Benjamin|222"
                                               << "2|Benjamin|222" << false;
    QTest::newRow("deleted there, stored anew")
        << "delete" << true << deleted << "1|Ana|111;3|Benito|222" << "3|Benito|222" << false;
    QTest::newRow("deleted there, not stored") << "delete" << false << deleted << "1|Ana|111" << "2|Benito|222"
                                               << true;
    QTest::newRow("cleared there, stored anew") << "clear" << true << deleted << "3|Benito|222" << "3|Benito|222"
                                                << false;
}

void TestServerWindow::twoWindowsEditingOneContact()
{
    QFETCH(QString, other);
    QFETCH(bool, yes);
    QFETCH(QString, asked);
    QFETCH(QString, rows);
    QFETCH(QString, shown);
    QFETCH(bool, editing);
    const TestServer server = *TestServer::Shared();
    const std::string connection = server.freshDatabase("morlidan_two");
    server.execute("morlidan_two", "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '111'), ('Ben', '222')");
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window first, second;
    QVERIFY(first.started && second.started);
    first.clickRow(1);
    first.click("btnEdit");
    first.type("txtName", "Benito");

    second.clickRow(1);
    messages.answerNext(MessageAnswer::Yes);
    if (other == "edit") {
        second.click("btnEdit");
        second.type("txtName", "Benjamin");
        second.click("btnSave");
    } else if (other == "delete") {
        second.click("btnDelete");
    } else {
        QVERIFY(second.form.findChild<QAction*>("mnuLinis"));
        second.form.findChild<QAction*>("mnuLinis")->trigger();
    }
    const size_t before = messages.shown.size();

    messages.answerNext(MessageAnswer::Yes);
    messages.answerNext(yes ? MessageAnswer::Yes : MessageAnswer::No);
    first.click("btnSave");
    QCOMPARE(messages.shown.size(), before + 2);
    QVERIFY2(QString::fromStdString(messages.shown.back().text).startsWith(asked), messages.shown.back().text.c_str());
    QStringList onServer;
    for (const ContactRow& row : OnServer(connection))
        onServer << QString::fromStdString(row.IDNo + "|" + row.ConName + "|" + row.ContactNo);
    QCOMPARE(onServer.join(';'), rows);
    QCOMPARE(first.details(), shown);
    QCOMPARE(first.editing(), editing);
}

// With the change trigger (added to a table made without it), each window's
// list shows what the other did within about a second, by itself, without
// touching the contact shown or what is typed.
void TestServerWindow::otherWindowsChangesAppearByThemselves()
{
    const TestServer server = *TestServer::Shared();
    const std::string connection = server.freshDatabase("morlidan_follow");
    server.execute("morlidan_follow", "DROP TRIGGER tblcontacts_changed ON tblContacts; "
                                      "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '111')");
    const QString setting = QString::fromStdString(connection);
    QCOMPARE(NewDb({"--server", setting, "--add-trigger"}), std::make_pair(0, QString()));
    QCOMPARE(NewDb({"--server", setting, "--add-trigger"}), std::make_pair(0, QString())); // again: no harm
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window first, second;
    QVERIFY(first.started && second.started);
    first.clickRow(0);

    second.startAdding("Eve", "5");
    messages.answerNext(MessageAnswer::Yes);
    second.click("btnSave");
    QTRY_COMPARE(first.names(), (QStringList{"Ana", "Eve"}));
    QCOMPARE(first.details(), QString("1|Ana|111"));

    first.click("btnEdit");
    first.type("txtName", "Anita");
    messages.answerNext(MessageAnswer::Yes);
    second.click("btnDelete"); // Eve, the contact just saved there
    QTRY_COMPARE(first.names(), QStringList{"Ana"});
    QVERIFY(first.editing());
    QCOMPARE(first.details(), QString("1|Anita|111"));
    QCOMPARE(messages.shown.size(), size_t(2)); // the second window's two questions

    server.execute("morlidan_follow", "DROP TABLE tblContacts");
    const auto [status, printed] = NewDb({"--server", setting, "--add-trigger"});
    QCOMPARE(status, 1);
    QVERIFY2(printed.contains("has no table tblContacts"), qPrintable(printed));
}

QTEST_MAIN(TestServerWindow)
#include "tst_server.moc"
