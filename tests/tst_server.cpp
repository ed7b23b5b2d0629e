// The window on a PostgreSQL server: it works as with the file, keeps what
// was typed when the server goes away, and refuses settings it must not use.
#include "ContactListModel.h"
#include "ScriptedMessages.h"
#include "ServerContacts.h"
#include "TcpProxy.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "frmContacts.h"

#include <QAction>
#include <libpq-fe.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    template <typename T = QWidget> T* find(const char* name) { return form.findChild<T*>(QLatin1String(name)); }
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
    // Text keyClicks cannot type (beyond ASCII, a NUL) comes in through the clipboard.
    void paste(const char* box, const QString& text)
    {
        find<QLineEdit>(box)->clear();
        QApplication::clipboard()->setText(text);
        QTest::keyClick(find<QLineEdit>(box), Qt::Key_V, Qt::ControlModifier);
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
        auto* list = find<QAbstractItemView>("listahan");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }
    // What the boxes show: id|name|number.
    QString details()
    {
        return find<QLineEdit>("txtIDNo")->text() + "|" + find<QLineEdit>("txtName")->text() + "|"
            + find<QLineEdit>("txtContactNo")->text();
    }
    // The list as the window holds it, id|name|number a row.
    QStringList rows()
    {
        QStringList rows;
        for (int row = 0; row < form.listModel()->rowCount(); ++row) {
            const ContactRow contact = form.listModel()->contact(row);
            rows << QString::fromStdString(contact.IDNo + "|" + contact.ConName + "|" + contact.ContactNo);
        }
        return rows;
    }
    // The row highlighted, where the selection and the current row agree; else -2.
    int highlighted()
    {
        auto* list = find<QAbstractItemView>("listahan");
        const QModelIndexList selected = list->selectionModel()->selectedRows();
        const int row = selected.isEmpty() ? -1 : selected.first().row();
        const int current = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
        return row == current ? row : -2;
    }
    // New, then the name and the number typed.
    void startAdding(const QString& name, const QString& number)
    {
        click("btnNew");
        type("txtName", name);
        type("txtContactNo", number);
    }
};

// Every message shown so far, for a failure's text.
std::string Shown(const ScriptedMessages& messages)
{
    std::string text;
    for (const RecordedMessage& m : messages.shown)
        text += "\n  (" + m.text + ", " + m.title + ")";
    return text;
}

std::vector<ContactRow> OnServer(const std::string& connection)
{
    ServerContacts server(connection);
    return AllContacts(server);
}

QStringList Text(const std::vector<ContactRow>& rows)
{
    QStringList text;
    for (const ContactRow& row : rows)
        text << QString::fromStdString(row.IDNo + "|" + row.ConName + "|" + row.ContactNo);
    return text;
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

// The names in database as UTF-8, in hex, whatever encoding the database or
// a client is set to.
std::string NamesInUtf8(const std::string& database)
{
    return TestServer::Shared()->value(
        database,
        "SELECT coalesce(string_agg(encode(convert_to(ConName, 'UTF8'), 'hex'), ',' ORDER BY IDNo), '') "
        "FROM tblContacts");
}

std::string Hex(const QString& text)
{
    return text.toUtf8().toHex().toStdString();
}

// A connection string to database through proxy, over TCP without encryption
// (the test server has none, and the choice is made here knowingly).
std::string Through(const TcpProxy& proxy, const std::string& database, const std::string& more = "")
{
    return "host=127.0.0.1 port=" + std::to_string(proxy.port()) + " user=postgres sslmode=disable dbname=" + database
        + (more.empty() ? "" : " " + more);
}

// What the program writes to stderr while it lives.
class CapturedStderr {
public:
    CapturedStderr()
    {
        std::fflush(stderr);
        m_saved = dup(2);
        m_file = std::tmpfile();
        dup2(fileno(m_file), 2);
    }
    ~CapturedStderr() { restore(); }
    std::string text()
    {
        restore();
        std::string all;
        std::rewind(m_file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            all.append(buffer, n);
        return all;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

// A session of another computer holding tblContacts locked until it ends.
// A server of the test's own in scratch, database on it holding Ana.
TestServer PrimaryHoldingAna(const QTemporaryDir& scratch, const std::string& database)
{
    TestServer primary = TestServer::Own(scratch.path().toStdString() + "/primary");
    primary.freshDatabase(database);
    primary.execute(database, "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '111')");
    return primary;
}

// As an office sets a primary and its standby: both hosts, the first of them
// that takes writes.
std::string FailoverSetting(int firstPort, int secondPort, const std::string& database)
{
    return "host=127.0.0.1,127.0.0.1 port=" + std::to_string(firstPort) + "," + std::to_string(secondPort)
        + " user=postgres sslmode=disable dbname=" + database + " target_session_attrs=read-write connect_timeout=5";
}

class TableLock {
public:
    explicit TableLock(const std::string& connection) : m_pg(PQconnectdb(connection.c_str()))
    {
        PQclear(PQexec(m_pg, "BEGIN"));
        PGresult* result = PQexec(m_pg, "LOCK TABLE tblContacts IN ACCESS EXCLUSIVE MODE");
        m_held = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    ~TableLock() { PQfinish(m_pg); }
    bool held() const { return m_held; }

private:
    PGconn* m_pg;
    bool m_held = false;
};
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
    void servicesAreHeldToTheRuleOfTheSetting_data();
    void servicesAreHeldToTheRuleOfTheSetting();
    void twoWindowsEditingOneContact_data();
    void twoWindowsEditingOneContact();
    void otherWindowsChangesAppearByThemselves();
    void idleWindowFollowsAgainAfterARestartOrAFailover_data();
    void othersChangesAreFollowedAtTheCostOfTheChange_data();
    void othersChangesAreFollowedAtTheCostOfTheChange();
    void idleWindowFollowsAgainAfterARestartOrAFailover();
    void lostAnswerOfASaveStoresItOnce_data();
    void lostAnswerOfASaveStoresItOnce();
    void lostCommitBeforeAFailoverIsSettledByTheRow_data();
    void lostCommitBeforeAFailoverIsSettledByTheRow();
    void refusedSaveKeepsTheText_data();
    void refusedSaveKeepsTheText();
    void stalledLinkEndsTheSaveAndDropsWhatWasClickedMeanwhile_data();
    void stalledLinkEndsTheSaveAndDropsWhatWasClickedMeanwhile();
    void limitsHoldThroughAPooler_data();
    void limitsHoldThroughAPooler();
    void connectionClosedWhileIdleIsMadeAgain_data();
    void connectionClosedWhileIdleIsMadeAgain();
    void textIsUtf8WhateverTheServerSays_data();
    void textIsUtf8WhateverTheServerSays();
    void ownWritesAreFollowedWithoutReadingTheListAgain_data();
    void ownWritesAreFollowedWithoutReadingTheListAgain();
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
    QTest::addColumn<QString>("setting"); // SERVER=; "-notable": a database without tblContacts
    QTest::addColumn<bool>("warned");
    QTest::addColumn<QString>("error");    // the second box begins with this
    QTest::addColumn<QString>("mentions"); // and says this
    QTest::newRow("a password in the URI") << "postgresql://postgres:s3cret@127.0.0.1/x" << true << "Error 28000: "
                                           << "~/.pgpass";
    QTest::newRow("a password as a key") << "host=127.0.0.1 dbname=x password=s3cret" << true << "Error 28000: "
                                         << "PGPASSFILE";
    QTest::newRow("no server there") << "host=127.0.0.1 port=1 dbname=nowhere connect_timeout=3" << true
                                     << "Error 08006: cannot connect to the server 127.0.0.1:1, database nowhere"
                                     << "";
    QTest::newRow("no tblContacts") << "-notable" << false << "Error 42P01: "
                                    << "tblcontacts";
    // Another session holds the table: start-up waits 3 seconds, not for as long as the lock.
    QTest::newRow("tblContacts locked") << "-locked" << false << "Error 55P03: "
                                        << "morlidan_locked";
    // Passwords in forms that libpq would echo, or that would start although
    // the line holds one (the last of several values wins in libpq).
    const QString pgpass = "~/.pgpass";
    for (const char* form :
         {"PostgreSQL://u:s3cret@127.0.0.1/x", "postgresql://u:s3cret@[::1/x", "postgresql://u:s3cret%zz@127.0.0.1/x",
          "host=127.0.0.1 password:s3cret", "dbname='user=u password=s3cret'", "dbname='user=u pass\\word=s3cret'",
          "postgresql://u:s3cret@127.0.0.1/x?password=", "host=127.0.0.1 dbname=x password=s3cret password=''",
          "host=127.0.0.1 dbname=x sslpassword=s3cret", "postgresql://127.0.0.1/x?pass%77ord=s3cret",
          "postgresql://u:@127.0.0.1/x?application_name=s3cret",
          "host=127.0.0.1 user=u dbname=postgresql://user:s3cret@127.0.0.1/contacts",
          "host=127.0.0.1 dbname='postgres://user:s3cret@127.0.0.1/contacts'",
          "host=127.0.0.1 dbname=x application_name=postgresql://u:s3cret@h/y"})
        QTest::newRow(form) << form << true << "Error 28000: " << pgpass;
    // A line libpq cannot read is named, never quoted.
    for (const char* broken : {"host='127.0.0.1 s3cret", "postgresql://[s3cret/x", "s3cret", "host=a dbname=s3cret ="})
        QTest::newRow(broken) << broken << true << "Error 08P01: the SERVER setting cannot be read"
                              << "quotes";
    // pgbouncer as shipped takes no start-up options: what to change is named.
    QTest::newRow("a pooler refusing the options") << "-pooler" << true << "Error 08006: cannot connect to the server"
                                                   << "ignore_startup_parameters";
    // Over the network, no mode chosen: only an encrypted, checked connection.
    QTest::newRow("TCP without sslmode") << "host=127.0.0.1 port=$PORT user=postgres dbname=morlidan_window" << true
                                         << "Error 08006: cannot connect to the server 127.0.0.1:"
                                         << "sslmode=verify-full";
}

void TestServerWindow::startUpRefusals()
{
    QFETCH(QString, setting);
    QFETCH(bool, warned);
    QFETCH(QString, error);
    QFETCH(QString, mentions);
    std::string connection = setting.toStdString();
    if (const auto port = connection.find("$PORT"); port != std::string::npos) {
        TestServer::Shared()->freshDatabase("morlidan_window");
        connection.replace(port, 5, std::to_string(TestServer::Shared()->port()));
    }
    if (setting == "-notable") {
        const TestServer server = *TestServer::Shared();
        connection = server.freshDatabase("morlidan_notable");
        server.execute("morlidan_notable", "DROP TABLE tblContacts");
    }
    QTemporaryDir scratch;
    std::optional<TestPooler> pooler;
    if (setting == "-pooler") {
        TestServer::Shared()->freshDatabase("morlidan_window");
        pooler.emplace(scratch.path().toStdString() + "/pooler", "session", TestServer::Shared()->port());
        connection = "host=127.0.0.1 port=" + std::to_string(pooler->port())
            + " user=postgres sslmode=disable dbname=morlidan_window options='-c search_path=public'";
    }
    std::optional<TableLock> lock;
    if (setting == "-locked") {
        connection = TestServer::Shared()->freshDatabase("morlidan_locked");
        lock.emplace(connection);
        QVERIFY(lock->held());
    }
    ServerFolder settings(connection);
    ScriptedMessages messages;
    CapturedStderr stderrText;
    std::optional<Window> w;
    w.emplace();
    const std::string printed = stderrText.text();
    QVERIFY(!w->started);
    QCOMPARE(messages.shown.size(), size_t(warned ? 2 : 1));
    const std::string& text = messages.shown.back().text;
    QVERIFY2(text.rfind(error.toStdString(), 0) == 0, text.c_str());
    QVERIFY2(text.find(mentions.toStdString()) != std::string::npos, text.c_str());
    QVERIFY2(text.find("s3cret") == std::string::npos, "a password was shown");
    QVERIFY2(printed.find("s3cret") == std::string::npos, printed.c_str());
}

// A service (service= or PGSERVICE) is read as libpq reads it: the host it
// names decides whether only an encrypted, checked connection will do, and a
// password hidden in one of its values is refused as in the setting itself.
void TestServerWindow::servicesAreHeldToTheRuleOfTheSetting_data()
{
    QTest::addColumn<QString>("service");   // the body of [office] in the service file
    QTest::addColumn<QString>("setting");   // SERVER=
    QTest::addColumn<QString>("pgservice"); // PGSERVICE
    QTest::addColumn<QString>("error");     // the second box begins with this; empty: it starts
    QTest::addColumn<QString>("mentions");
    const QString tcp = "host=127.0.0.1\nport=$PORT\nuser=postgres\ndbname=morlidan_service\n";
    const QString verify = "Error 08006: cannot connect to the server 127.0.0.1:";
    QTest::newRow("service= naming a TCP host") << tcp << "service=office"
                                                << "" << verify << "sslmode=verify-full";
    QTest::newRow("PGSERVICE naming a TCP host") << tcp << "user=postgres"
                                                 << "office" << verify << "sslmode=verify-full";
    QTest::newRow("the service's own sslmode") << tcp + "sslmode=disable\n"
                                               << "service=office"
                                               << ""
                                               << ""
                                               << "";
    QTest::newRow("the setting's sslmode over the service") << tcp << "service=office sslmode=disable"
                                                            << ""
                                                            << ""
                                                            << "";
    QTest::newRow("the setting's host over the service's socket")
        << "host=$SOCKET\nport=$PORT\nuser=postgres\ndbname=morlidan_service\n"
        << "service=office host=127.0.0.1"
        << "" << verify << "sslmode=verify-full";
    QTest::newRow("a socket named by the service") << "host=$SOCKET\nport=$PORT\nuser=postgres\n"
                                                      "dbname=morlidan_service\n"
                                                   << "service=office"
                                                   << ""
                                                   << ""
                                                   << "";
    QTest::newRow("a password in the service's dbname")
        << "host=$SOCKET\nport=$PORT\nuser=postgres\ndbname=postgresql://u:s3cret@127.0.0.1/morlidan_service\n"
        << "service=office"
        << ""
        << "Error 28000: "
        << "~/.pgpass";
    QTest::newRow("a service nowhere defined") << tcp << "service=elsewhere"
                                               << ""
                                               << "Error 08P01: "
                                               << "names a service that is not defined";
}

void TestServerWindow::servicesAreHeldToTheRuleOfTheSetting()
{
    QFETCH(QString, service);
    QFETCH(QString, setting);
    QFETCH(QString, pgservice);
    QFETCH(QString, error);
    QFETCH(QString, mentions);
    const TestServer server = *TestServer::Shared();
    server.freshDatabase("morlidan_service");
    const std::string uri = server.connectionTo("postgres");
    const std::string socket = uri.substr(5, uri.find(' ') - 5); // "host=FOLDER port=..."
    service.replace("$PORT", QString::number(server.port())).replace("$SOCKET", QString::fromStdString(socket));
    QTemporaryDir home;
    const QString file = home.filePath("pg_service.conf");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(
            ("# the office's server\n[other]\nhost=/nowhere\n\n[office]\n" + service + "[after]\nhost=/x\n").toUtf8());
    }
    qputenv("PGSERVICEFILE", file.toLocal8Bit());
    if (!pgservice.isEmpty())
        qputenv("PGSERVICE", pgservice.toLocal8Bit());
    ServerFolder settings(setting.toStdString());
    ScriptedMessages messages;
    CapturedStderr stderrText;
    std::optional<Window> w;
    w.emplace();
    const std::string printed = stderrText.text();
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGSERVICE");
    if (error.isEmpty()) {
        QVERIFY2(w->started, Shown(messages).c_str());
        QVERIFY(messages.shown.empty());
        return;
    }
    QVERIFY(!w->started);
    QCOMPARE(messages.shown.size(), size_t(2));
    const std::string& text = messages.shown.back().text;
    QVERIFY2(text.rfind(error.toStdString(), 0) == 0, text.c_str());
    QVERIFY2(text.find(mentions.toStdString()) != std::string::npos, text.c_str());
    QVERIFY2(text.find("s3cret") == std::string::npos, "a password was shown");
    QVERIFY2(printed.find("s3cret") == std::string::npos, printed.c_str());
}

// The program's connection is cut off right after a statement of the Save
// went to the server, which carries it out; its answer never comes back.
// However often the user saves again, the contact is stored once.
void TestServerWindow::lostAnswerOfASaveStoresItOnce_data()
{
    QTest::addColumn<QString>("cutAfter");
    QTest::newRow("the insert") << "INSERT";
    QTest::newRow("the commit") << "COMMIT";
}

void TestServerWindow::lostAnswerOfASaveStoresItOnce()
{
    QFETCH(QString, cutAfter);
    const TestServer server = *TestServer::Shared();
    server.freshDatabase("morlidan_cut");
    TcpProxy proxy(server.port());
    ServerFolder settings(Through(proxy, "morlidan_cut"));
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.startAdding("Dina", "555");
    proxy.cutAnswerAfter(cutAfter.toStdString());
    for (int attempt = 0; attempt < 3 && w.editing(); ++attempt) {
        messages.answerNext(MessageAnswer::Yes);
        w.click("btnSave");
    }
    QVERIFY(proxy.cut());
    QVERIFY(!w.editing());
    QCOMPARE(server.value("morlidan_cut", "SELECT string_agg(ConName || '|' || ContactNo, ';') FROM tblContacts"),
             std::string("Dina|555"));
    QCOMPARE(w.names(), QStringList{"Dina"});
    for (const RecordedMessage& shown : messages.shown)
        QVERIFY2(shown.style == MessageStyle::YesNo || shown.text.rfind("Error 08006: ", 0) == 0, shown.text.c_str());
}

// The answer to a Save's COMMIT is lost, and the primary then fails over to
// a standby that never got that commit. Whatever the new primary says of the
// transaction's id (not given yet, or given meanwhile to others' work), the
// contact counts as stored only where its row is there: it is saved again,
// once, and stored once.
void TestServerWindow::lostCommitBeforeAFailoverIsSettledByTheRow_data()
{
    QTest::addColumn<int>("othersTransactions"); // run on the new primary before the next Save
    QTest::newRow("its transaction not given yet") << 0;
    QTest::newRow("its transaction's id given to others' work") << 200;
}

void TestServerWindow::lostCommitBeforeAFailoverIsSettledByTheRow()
{
    QFETCH(int, othersTransactions);
    QTemporaryDir scratch;
    QCOMPARE(chmod(scratch.path().toLocal8Bit().constData(), 0755), 0); // the server's own user goes in
    const TestServer primary = PrimaryHoldingAna(scratch, "morlidan_failover");
    const TestServer standby = TestServer::Standby(scratch.path().toStdString() + "/standby", primary);
    QTRY_COMPARE_WITH_TIMEOUT(standby.value("morlidan_failover", "SELECT count(*) FROM tblContacts"), std::string("1"),
                              30000);
    TcpProxy proxy(primary.port());
    ServerFolder settings(FailoverSetting(proxy.port(), standby.port(), "morlidan_failover"));
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    QCOMPARE(w.names(), QStringList{"Ana"});
    w.startAdding("Dina", "555");

    // The standby stops before the Save, so the commit never reaches it; the
    // primary goes down with the answer.
    standby.stop(false);
    proxy.cutAnswerAfter("COMMIT", true);
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QVERIFY(proxy.cut());
    primary.stop(true);
    QCOMPARE(messages.shown.size(), size_t(2));
    // Neither server can be asked: the window says so, and keeps the text.
    QVERIFY2(messages.shown[1].text.rfind("Error 08006: ", 0) == 0
                 && messages.shown[1].text.find("cannot tell yet whether it stored the contact") != std::string::npos,
             messages.shown[1].text.c_str());
    QVERIFY(w.editing());
    QCOMPARE(w.details(), QString("|Dina|555"));

    standby.start();
    standby.promote();
    if (othersTransactions > 0)
        standby.execute("morlidan_failover",
                        "DO $$ BEGIN FOR i IN 1.." + std::to_string(othersTransactions)
                            + " LOOP PERFORM txid_current(); COMMIT; END LOOP; END $$");
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QVERIFY2(messages.shown.size() == 3, Shown(messages).c_str());
    QVERIFY(!w.editing());
    QCOMPARE(standby.value("morlidan_failover",
                           "SELECT string_agg(ConName || '|' || ContactNo, ';' ORDER BY IDNo) FROM tblContacts"),
             std::string("Ana|111;Dina|555"));
    QCOMPARE(w.names(), (QStringList{"Ana", "Dina"}));
    QCOMPARE(w.details().section('|', 1), QString("Dina|555"));
    QCOMPARE(w.details().section('|', 0, 0).toStdString(),
             standby.value("morlidan_failover", "SELECT IDNo FROM tblContacts WHERE ConName = 'Dina'"));
    standby.stop(false);
}

// Another computer's changes reach the list by themselves, directly and
// through pgbouncer in either pooling (where notifications do not come, the
// change log is looked at on the window's timer), and only the rows that
// changed are read: the list is read whole only where they are not listed.
void TestServerWindow::othersChangesAreFollowedAtTheCostOfTheChange_data()
{
    QTest::addColumn<QString>("pooling"); // empty: to the server itself
    QTest::newRow("to the server") << "";
    QTest::newRow("session pooling") << "session";
    QTest::newRow("transaction pooling") << "transaction";
}

void TestServerWindow::othersChangesAreFollowedAtTheCostOfTheChange()
{
    QFETCH(QString, pooling);
    const TestServer server = *TestServer::Shared();
    const std::string direct = server.freshDatabase("morlidan_cost");
    server.execute("morlidan_cost",
                   "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '111'), ('Ben', '222')");
    QTemporaryDir scratch;
    std::optional<TestPooler> pooler;
    if (!pooling.isEmpty())
        pooler.emplace(scratch.path().toStdString() + "/pooler", pooling.toStdString(), server.port());
    TcpProxy proxy(pooler ? pooler->port() : server.port());
    ServerFolder settings(Through(proxy, "morlidan_cost"));
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.clickRow(1);
    const std::string wholeRead = "ORDER BY IDNo";
    const int reads = proxy.sentWith(wholeRead);
    const auto elsewhere = [&](const std::string& sql) { server.execute("morlidan_cost", sql); };

    elsewhere("INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Cora', '333')");
    QTRY_COMPARE(w.rows(), (QStringList{"1|Ana|111", "2|Ben|222", "3|Cora|333"}));
    elsewhere("UPDATE tblContacts SET ContactNo = '1-1-1' WHERE IDNo = 1");
    QTRY_COMPARE(w.rows(), (QStringList{"1|Ana|1-1-1", "2|Ben|222", "3|Cora|333"}));
    // The contact shown, deleted there: the boxes empty, as after a Delete here.
    elsewhere("DELETE FROM tblContacts WHERE IDNo = 2");
    QTRY_COMPARE(w.rows(), (QStringList{"1|Ana|1-1-1", "3|Cora|333"}));
    QCOMPARE(w.details(), QString("||"));
    QCOMPARE(proxy.sentWith(wholeRead), reads);
    QCOMPARE(w.rows(), Text(OnServer(direct)));

    // All erased at once, rows not listed: read whole, once.
    elsewhere("TRUNCATE tblContacts");
    QTRY_COMPARE(w.rows(), QStringList{});
    QCOMPARE(proxy.sentWith(wholeRead), reads + 1);
    QVERIFY(messages.shown.empty());
}

// A window left idle goes on following the others' changes by itself after
// its server restarts, or after a standby takes over (a multi-host SERVER=
// with target_session_attrs=read-write), with no command of its own; it
// connects again in the background, so the window answers meanwhile.
void TestServerWindow::idleWindowFollowsAgainAfterARestartOrAFailover_data()
{
    QTest::addColumn<bool>("failover");
    QTest::newRow("the server restarted") << false;
    QTest::newRow("a standby took over") << true;
}

void TestServerWindow::idleWindowFollowsAgainAfterARestartOrAFailover()
{
    QFETCH(bool, failover);
    QTemporaryDir scratch;
    QCOMPARE(chmod(scratch.path().toLocal8Bit().constData(), 0755), 0); // the server's own user goes in
    const TestServer primary = PrimaryHoldingAna(scratch, "morlidan_resume");
    const TestServer standby = TestServer::Standby(scratch.path().toStdString() + "/standby", primary);
    QTRY_COMPARE_WITH_TIMEOUT(standby.value("morlidan_resume", "SELECT count(*) FROM tblContacts"), std::string("1"),
                              30000);
    ServerFolder settings(FailoverSetting(primary.port(), standby.port(), "morlidan_resume"));
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.clickRow(0);
    QCOMPARE(w.details(), QString("1|Ana|111"));

    const TestServer& now = failover ? standby : primary;
    if (failover) {
        primary.stop(true);
        standby.promote();
    } else {
        primary.stop(false);
        primary.start();
    }
    now.execute("morlidan_resume", "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Dora', '444')");
    QTRY_COMPARE_WITH_TIMEOUT(w.names(), (QStringList{"Ana", "Dora"}), 20000);
    QCOMPARE(w.details(), QString("1|Ana|111"));
    // And on: the next change comes as any other does.
    now.execute("morlidan_resume", "UPDATE tblContacts SET ContactNo = '4-4-4' WHERE ConName = 'Dora'");
    QTRY_COMPARE(w.rows().value(1), QString("2|Dora|4-4-4"));
    QVERIFY(messages.shown.empty());
    standby.stop(false);
    primary.stop(false);
}

// A Save the server does not take: the reason is shown, nothing is stored,
// and the window keeps editing with the text as it was pasted in.
void TestServerWindow::refusedSaveKeepsTheText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("setup"); // SQL, or "lock": another session holds the table
    QTest::addColumn<QString>("error");
    QTest::newRow("a trigger swallows the insert")
        << "Dina"
        << "CREATE FUNCTION swallow() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END'; "
           "CREATE TRIGGER swallow BEFORE INSERT ON tblContacts FOR EACH ROW EXECUTE FUNCTION swallow()"
        << "Error 02000: ";
    QTest::newRow("a NUL in the pasted name") << QString::fromUtf16(u"Maria\u0000Santos", 12) << ""
                                              << "Error 22021: ";
    QTest::newRow("the table locked by another session") << "Dina"
                                                         << "lock"
                                                         << "Error 55P03: ";
}

void TestServerWindow::refusedSaveKeepsTheText()
{
    QFETCH(QString, name);
    QFETCH(QString, setup);
    QFETCH(QString, error);
    const TestServer server = *TestServer::Shared();
    const std::string connection = server.freshDatabase("morlidan_refused");
    server.execute("morlidan_refused", "DROP FUNCTION IF EXISTS swallow() CASCADE");
    if (!setup.isEmpty() && setup != "lock")
        server.execute("morlidan_refused", setup.toStdString());
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.click("btnNew");
    w.paste("txtName", name);
    QCOMPARE(w.find<QLineEdit>("txtName")->text(), name);
    w.type("txtContactNo", "555");
    std::optional<TableLock> lock;
    if (setup == "lock") {
        lock.emplace(connection);
        QVERIFY(lock->held());
    }
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QCOMPARE(messages.shown.size(), size_t(2));
    QVERIFY2(messages.shown[1].text.rfind(error.toStdString(), 0) == 0, messages.shown[1].text.c_str());
    QVERIFY(w.editing());
    QCOMPARE(w.find<QLineEdit>("txtName")->text(), name);
    QCOMPARE(w.find<QLineEdit>("txtContactNo")->text(), QString("555"));
    lock.reset();
    QCOMPARE(server.value("morlidan_refused", "SELECT count(*) FROM tblContacts"), std::string("0"));
}

// The link to the server goes quiet in the middle of a Save. The Save gives
// up within the server's statement limit (here 1 s) and its margin, and what
// the user clicked while the window waited does not run afterwards. The
// click cannot come through QTest, which runs on the thread that waits: it
// is posted from another thread, as the window system queues input then.
void TestServerWindow::stalledLinkEndsTheSaveAndDropsWhatWasClickedMeanwhile_data()
{
    QTest::addColumn<QString>("pooling"); // through a pgbouncer that drops the options; empty: none
    QTest::newRow("to the server") << "";
    // The server then reports no statement limit; the program's own holds.
    QTest::newRow("through a pooler ignoring the options") << "session";
}

void TestServerWindow::stalledLinkEndsTheSaveAndDropsWhatWasClickedMeanwhile()
{
    QFETCH(QString, pooling);
    const TestServer server = *TestServer::Shared();
    server.freshDatabase("morlidan_stall");
    QTemporaryDir scratch;
    std::optional<TestPooler> pooler;
    if (!pooling.isEmpty())
        pooler.emplace(scratch.path().toStdString() + "/pooler", pooling.toStdString(), server.port(), "options");
    TcpProxy proxy(pooler ? pooler->port() : server.port());
    ServerFolder settings(Through(proxy, "morlidan_stall", "options='-c statement_timeout=1s'"));
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.startAdding("Dina", "555");
    auto* cancel = w.find<QPushButton>("btnCancel");
    const QPointF inside(cancel->rect().center());

    std::mutex mutex;
    std::condition_variable saveEnded;
    bool ended = false;
    proxy.stall(true);
    std::thread user([&] {
        if (proxy.waitForHeldInput(std::chrono::seconds(10))) {
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    cancel,
                    new QMouseEvent(type, inside, cancel->mapToGlobal(inside), Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
        }
        // A program that never gives up is let go, so that the test ends.
        std::unique_lock lock(mutex);
        saveEnded.wait_for(lock, std::chrono::seconds(20), [&] { return ended; });
        proxy.stall(false);
    });
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    saveEnded.notify_all();
    user.join();
    QCoreApplication::processEvents(); // whatever is still queued reaches the window now
    QCOMPARE(messages.shown.size(), size_t(2));
    QVERIFY2(messages.shown[1].text.rfind("Error 08006: no answer from the server 127.0.0.1:", 0) == 0,
             messages.shown[1].text.c_str());
    QVERIFY(w.editing());
    QCOMPARE(w.find<QLineEdit>("txtName")->text(), QString("Dina"));
    QCOMPARE(w.find<QLineEdit>("txtContactNo")->text(), QString("555"));

    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QVERIFY(!w.editing());
    QCOMPARE(w.names(), QStringList{"Dina"});
    QCOMPARE(server.value("morlidan_stall", "SELECT count(*) FROM tblContacts"), std::string("1"));
}

// Through pgbouncer, in either pooling and whether or not it is told to
// ignore start-up options, a Save waits for a lock another computer holds
// only as long as the program's limit (the setting's own, where it names
// one), not for as long as the lock is held.
void TestServerWindow::limitsHoldThroughAPooler_data()
{
    QTest::addColumn<QString>("pooling");
    QTest::addColumn<QString>("ignored"); // the pooler's ignore_startup_parameters
    QTest::addColumn<QString>("more");    // added to SERVER=
    QTest::newRow("session pooling as shipped") << "session"
                                                << ""
                                                << "";
    QTest::newRow("transaction pooling as shipped") << "transaction"
                                                    << ""
                                                    << "";
    QTest::newRow("session pooling ignoring options, a limit of the setting's") << "session"
                                                                                << "options"
                                                                                << "options='-c lock_timeout=1s'";
    QTest::newRow("transaction pooling ignoring options, a limit of the setting's") << "transaction"
                                                                                    << "options"
                                                                                    << "options='-c lock_timeout=1s'";
}

void TestServerWindow::limitsHoldThroughAPooler()
{
    QFETCH(QString, pooling);
    QFETCH(QString, ignored);
    QFETCH(QString, more);
    const TestServer server = *TestServer::Shared();
    const std::string direct = server.freshDatabase("morlidan_pooled");
    QTemporaryDir scratch;
    const TestPooler pooler(scratch.path().toStdString() + "/pooler", pooling.toStdString(), server.port(),
                            ignored.toStdString());
    ServerFolder settings("host=127.0.0.1 port=" + std::to_string(pooler.port())
                          + " user=postgres sslmode=disable dbname=morlidan_pooled " + more.toStdString());
    ScriptedMessages messages;
    Window w;
    QVERIFY2(w.started, Shown(messages).c_str());
    w.startAdding("Dina", "555");
    {
        // Another computer's session holds the table, and the server lets it go after 20 seconds.
        const TableLock lock(direct + " options='-c idle_in_transaction_session_timeout=20s'");
        QVERIFY(lock.held());
        messages.answerNext(MessageAnswer::Yes);
        w.click("btnSave");
        QCOMPARE(messages.shown.size(), size_t(2));
        QVERIFY2(messages.shown[1].text.rfind("Error 55P03: ", 0) == 0, messages.shown[1].text.c_str());
        QVERIFY(w.editing());
        QCOMPARE(w.details(), QString("|Dina|555"));
    }
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QVERIFY2(!w.editing(), Shown(messages).c_str());
    QCOMPARE(w.names(), QStringList{"Dina"});
    QCOMPARE(server.value("morlidan_pooled", "SELECT string_agg(ConName || '|' || ContactNo, ';') FROM tblContacts"),
             std::string("Dina|555"));
}

// The server (or something on the way) closed the connection while the
// program sat idle: the next command connects again and runs, once.
void TestServerWindow::connectionClosedWhileIdleIsMadeAgain_data()
{
    QTest::addColumn<bool>("byTheServer"); // its idle-session limit; else the network closes it
    QTest::newRow("idle-session timeout") << true;
    QTest::newRow("closed on the way") << false;
}

void TestServerWindow::connectionClosedWhileIdleIsMadeAgain()
{
    QFETCH(bool, byTheServer);
    const TestServer server = *TestServer::Shared();
    server.freshDatabase("morlidan_idle");
    server.execute("postgres",
                   std::string("ALTER DATABASE morlidan_idle SET idle_session_timeout = ")
                       + (byTheServer ? "'300ms'" : "0"));
    TcpProxy proxy(server.port());
    ServerFolder settings(byTheServer ? server.connectionTo("morlidan_idle") : Through(proxy, "morlidan_idle"));
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    w.startAdding("Dina", "555");
    if (byTheServer)
        QTRY_COMPARE(server.value("postgres", "SELECT count(*) FROM pg_stat_activity WHERE datname = 'morlidan_idle'"),
                     std::string("0"));
    else
        proxy.closeAll();
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    QCOMPARE(messages.shown, std::vector<RecordedMessage>{messages.shown.front()}); // the question, no error
    QVERIFY(!w.editing());
    QCOMPARE(w.names(), QStringList{"Dina"});
    server.execute("postgres", "ALTER DATABASE morlidan_idle RESET idle_session_timeout");
    QCOMPARE(NamesInUtf8("morlidan_idle"), Hex("Dina"));
}

// Names travel as UTF-8 both ways, whatever encoding the database keeps,
// the environment asks for or the database sets for its clients.
void TestServerWindow::textIsUtf8WhateverTheServerSays_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("setup");       // SQL run in postgres first
    QTest::addColumn<QString>("environment"); // PGCLIENTENCODING while the program runs
    QTest::newRow("a LATIN1 database") << "morlidan_latin1"
                                       << "CREATE DATABASE morlidan_latin1 ENCODING 'LATIN1' LC_COLLATE 'C' "
                                          "LC_CTYPE 'C' TEMPLATE template0"
                                       << "";
    QTest::newRow("PGCLIENTENCODING=LATIN1") << "morlidan_encoding"
                                             << ""
                                             << "LATIN1";
    QTest::newRow("the database's client_encoding")
        << "morlidan_clientenc"
        << "CREATE DATABASE morlidan_clientenc; "
           "ALTER DATABASE morlidan_clientenc SET client_encoding = 'LATIN1'"
        << "";
}

void TestServerWindow::textIsUtf8WhateverTheServerSays()
{
    QFETCH(QString, database);
    QFETCH(QString, setup);
    QFETCH(QString, environment);
    const TestServer server = *TestServer::Shared();
    for (const QString& statement : setup.split("; ", Qt::SkipEmptyParts))
        try {
            server.execute("postgres", statement.toStdString());
        } catch (const std::runtime_error&) {
            // made by an earlier run
        }
    const std::string connection = server.freshDatabase(database.toStdString());
    // Written by another program, in UTF-8 whatever the session's encoding.
    server.execute(database.toStdString(),
                   "INSERT INTO tblContacts (ConName, ContactNo) VALUES (convert_from(decode('"
                       + Hex(QString::fromUtf8("José Peña")) + "', 'hex'), 'UTF8'), '1')");
    ServerFolder settings(connection);
    ScriptedMessages messages;
    if (!environment.isEmpty())
        qputenv("PGCLIENTENCODING", environment.toLatin1());
    Window w;
    QVERIFY(w.started);
    QCOMPARE(w.names(), QStringList{QString::fromUtf8("José Peña")});
    w.click("btnNew");
    w.paste("txtName", QString::fromUtf8("Zoë Müller"));
    w.type("txtContactNo", "2");
    messages.answerNext(MessageAnswer::Yes);
    w.click("btnSave");
    qunsetenv("PGCLIENTENCODING");
    QCOMPARE(messages.shown.size(), size_t(1));
    QCOMPARE(NamesInUtf8(database.toStdString()),
             Hex(QString::fromUtf8("José Peña")) + "," + Hex(QString::fromUtf8("Zoë Müller")));
}

// Two computers on one contact: the second changes, deletes or clears it
// while the first is editing it; the first one's Save says so and asks.
void TestServerWindow::twoWindowsEditingOneContact_data()
{
    QTest::addColumn<QString>("other"); // what the second window does meanwhile
    QTest::addColumn<bool>("yes");      // the first one's answer to the question that follows
    QTest::addColumn<QString>("asked"); // that question begins so
    QTest::addColumn<QString>("rows");  // the server afterwards, id|name|number;...
    QTest::addColumn<QString>("shown"); // the first window's boxes
    QTest::addColumn<bool>("editing");  // the first window afterwards
    QTest::addColumn<bool>("deleting"); // the first window deletes the contact shown, rather than saving
    const QString changed = "Someone else changed this contact while you were editing it.\r\n"
                            "Now saved: \"Benjamin\", \"222\"\r\nYou typed: \"Benito\", \"222\"";
    const QString deleted = "Someone else deleted this contact";
    QTest::newRow("edited there, yours saved over it") << "edit" << true << changed << "1|Ana|111;2|Benito|222"
                                                       << "2|Benito|222" << false << false;
    QTest::newRow("edited there, theirs kept") << "edit" << false << changed << "1|Ana|111;2|Benjamin|222"
                                               << "2|Benjamin|222" << false << false;
    QTest::newRow("deleted there, stored anew") << "delete" << true << deleted << "1|Ana|111;3|Benito|222"
                                                << "3|Benito|222" << false << false;
    QTest::newRow("deleted there, not stored") << "delete" << false << deleted << "1|Ana|111"
                                               << "2|Benito|222" << true << false;
    QTest::newRow("cleared there, stored anew") << "clear" << true << deleted << "3|Benito|222"
                                                << "3|Benito|222" << false << false;
    const QString changedShown = "Someone else changed this contact since it was shown.\r\n"
                                 "Now saved: \"Benjamin\", \"222\"\r\nShown: \"Ben\", \"222\"";
    QTest::newRow("edited there, deleted here all the same") << "edit" << true << changedShown << "1|Ana|111"
                                                             << "||" << false << true;
    QTest::newRow("edited there, kept here") << "edit" << false << changedShown << "1|Ana|111;2|Benjamin|222"
                                             << "2|Benjamin|222" << false << true;
}

void TestServerWindow::twoWindowsEditingOneContact()
{
    QFETCH(QString, other);
    QFETCH(bool, yes);
    QFETCH(QString, asked);
    QFETCH(QString, rows);
    QFETCH(QString, shown);
    QFETCH(bool, editing);
    QFETCH(bool, deleting);
    const TestServer server = *TestServer::Shared();
    const std::string connection = server.freshDatabase("morlidan_two");
    server.execute("morlidan_two",
                   "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '111'), ('Ben', '222')");
    ServerFolder settings(connection);
    ScriptedMessages messages;
    Window first, second;
    QVERIFY(first.started && second.started);
    first.clickRow(1);
    if (!deleting) {
        first.click("btnEdit");
        first.type("txtName", "Benito");
    }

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
    first.click(deleting ? "btnDelete" : "btnSave");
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
    server.execute("morlidan_follow",
                   "DROP TRIGGER tblcontacts_changed ON tblContacts; "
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

// After each of the program's own Save, Edit, Delete and Clear Records the
// list holds what a whole read would (rows, order, the contact highlighted),
// and the list is read again whole (its SELECT on the wire) only where the
// write cannot be followed: another computer wrote meanwhile, the table has a
// trigger of someone else's or none to tell of changes, or the new contact's
// id is not the largest.
void TestServerWindow::ownWritesAreFollowedWithoutReadingTheListAgain_data()
{
    QTest::addColumn<QString>("setup");     // SQL after Ana (1) and Ben (2) are stored, before the window starts
    QTest::addColumn<QString>("meanwhile"); // SQL another computer runs before each write
    QTest::addColumn<QString>("reads");     // whole reads for the Save, the Edit, the Delete, the Clear Records
    QTest::newRow("the program's own table") << ""
                                             << ""
                                             << "0000";
    QTest::newRow("names padded by the server (char(10))")
        << "ALTER TABLE tblContacts ALTER COLUMN ConName TYPE char(10)"
        << ""
        << "0000";
    QTest::newRow("another computer adds a contact meanwhile")
        << ""
        << "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Other', '9')"
        << "1111";
    QTest::newRow("a trigger of someone else's")
        << "CREATE OR REPLACE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN UPDATE tblContacts "
           "SET ContactNo = ContactNo || ''+'' WHERE IDNo = (SELECT min(IDNo) FROM tblContacts); RETURN NULL; END'; "
           "CREATE TRIGGER touch AFTER INSERT OR DELETE ON tblContacts FOR EACH STATEMENT EXECUTE FUNCTION touch()"
        << ""
        << "1111";
    QTest::newRow("no change trigger") << "DROP TRIGGER tblcontacts_changed ON tblContacts"
                                       << ""
                                       << "1111";
    // Another program gave a contact a larger id itself; the server's own
    // ids still count from 3, before it.
    QTest::newRow("a larger id stored by another program")
        << "INSERT INTO tblContacts (IDNo, ConName, ContactNo) OVERRIDING SYSTEM VALUE VALUES (100, 'Zed', '999')"
        << ""
        << "1000";
}

void TestServerWindow::ownWritesAreFollowedWithoutReadingTheListAgain()
{
    QFETCH(QString, setup);
    QFETCH(QString, meanwhile);
    QFETCH(QString, reads);
    const TestServer server = *TestServer::Shared();
    const std::string connection = server.freshDatabase("morlidan_own");
    server.execute("morlidan_own",
                   "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '111'), ('Ben', '222')");
    if (!setup.isEmpty())
        server.execute("morlidan_own", setup.toStdString());
    TcpProxy proxy(server.port());
    ServerFolder settings(Through(proxy, "morlidan_own"));
    ScriptedMessages messages;
    Window w;
    QVERIFY(w.started);
    const auto rowOf = [&w](const char* id) {
        for (int row = 0; row < w.form.listModel()->rowCount(); ++row)
            if (w.form.listModel()->contact(row).IDNo == id)
                return row;
        return -1;
    };
    const QString read = "ORDER BY IDNo";
    for (int command = 0; command < 4; ++command) {
        // Everything up to the write itself.
        std::function<void()> write;
        if (command == 0) {
            w.startAdding("Cora", "333");
            write = [&] { w.click("btnSave"); };
        } else if (command == 1) {
            w.clickRow(rowOf("1"));
            w.click("btnEdit");
            w.type("txtName", "Anita");
            write = [&] { w.click("btnSave"); };
        } else if (command == 2) {
            w.clickRow(rowOf("2"));
            write = [&] { w.click("btnDelete"); };
        } else {
            write = [&] { w.find<QAction>("mnuLinis")->trigger(); };
        }
        const int readsBefore = proxy.sentWith(read.toStdString());
        if (!meanwhile.isEmpty())
            server.execute("morlidan_own", meanwhile.toStdString());
        messages.answerNext(MessageAnswer::Yes);
        write();
        const QString what = QString("command %1").arg(command);
        QVERIFY2(!w.editing(), qPrintable(what));
        const std::vector<ContactRow> fresh = OnServer(connection);
        QCOMPARE(w.rows(), Text(fresh));
        int shown = -1;
        for (std::size_t row = 0; row < fresh.size(); ++row)
            if (QString::fromStdString(fresh[row].IDNo) == w.find<QLineEdit>("txtIDNo")->text())
                shown = int(row);
        QVERIFY2(w.highlighted() == shown, qPrintable(what + ": highlighted " + QString::number(w.highlighted())));
        QVERIFY2(proxy.sentWith(read.toStdString()) - readsBefore == reads.mid(command, 1).toInt(),
                 qPrintable(what + ": read " + QString::number(proxy.sentWith(read.toStdString()) - readsBefore)));
    }
    QCOMPARE(messages.shown.size(), size_t(4)); // the four questions, no error
}

QTEST_MAIN(TestServerWindow)
#include "tst_server.moc"
