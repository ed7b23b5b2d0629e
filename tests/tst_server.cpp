// The window on a PostgreSQL server: it works as with the file, keeps what
// was typed when the server goes away, and refuses settings it must not use.
#include "ContactListModel.h"
#include "ScriptedMessages.h"
#include "ServerContacts.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "frmContacts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

QTEST_MAIN(TestServerWindow)
#include "tst_server.moc"
