// The tool that makes a new, empty contact file.
#include "ContactDatabase.h"
#include "NewDatabase.h"
#include "TcpProxy.h"
#include "TestFiles.h"
#include "TestServer.h"

#include <sys/stat.h>

#include <QProcess>
#include <QTest>

class TestNewDatabase : public QObject {
    Q_OBJECT
private slots:
    void makesAnEmptyPrivateContactFile();
    void refusesToOverwrite();
    void reportsAFolderItCannotWriteIn();
    void commandLine_data();
    void commandLine();
    void refusesATableThatWouldHideAnother();
    void givesUpOnAServerThatNeverAnswers();
};

void TestNewDatabase::makesAnEmptyPrivateContactFile()
{
    ProgramFolder folder;
    const auto file = folder.file("new.db");
    QCOMPARE(CreateContactDatabase(file), std::string());

    struct stat info {};
    QCOMPARE(stat(file.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));

    ContactDatabase db;
    db.openFile(file.string());
    QCOMPARE(AllContacts(db), std::vector<ContactRow>{});
    const auto id = db.InsertContact("Ana", "1");
    QCOMPARE(AllContacts(db), (std::vector<ContactRow>{{id.value, "Ana", "1"}}));
}

void TestNewDatabase::refusesToOverwrite()
{
    ProgramFolder folder;
    folder.writeFile("contacts.db", "precious");
    QVERIFY(!CreateContactDatabase(folder.file("contacts.db")).empty());
    QCOMPARE(ReadFile(folder.file("contacts.db")), std::string("precious"));
}

void TestNewDatabase::reportsAFolderItCannotWriteIn()
{
    ProgramFolder folder;
    const auto file = folder.file("no-such-folder") / "contacts.db";
    QVERIFY(!CreateContactDatabase(file).empty());
    QVERIFY(!std::filesystem::exists(file));
}

// The command itself: its options, and an unknown option is no file name.
void TestNewDatabase::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output"); // what stdout or stderr begins with
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: morlidan-newdb PATH";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "morlidan-newdb 1.";
    QTest::newRow("unknown option") << QStringList{"--force"} << 2 << "usage: ";
    QTest::newRow("dash name") << QStringList{"-x.db"} << 2 << "usage: ";
    QTest::newRow("no path") << QStringList{} << 2 << "usage: ";
    QTest::newRow("two paths") << QStringList{"a.db", "b.db"} << 2 << "usage: ";
    QTest::newRow("a path") << QStringList{"new.db"} << 0 << "";
    // The connection argument is named, never shown: it may hold a password.
    QTest::newRow("--server with a password") << QStringList{"--server", "PostgreSQL://u:s3cret@127.0.0.1/x"} << 1
                                              << "morlidan-newdb: the connection argument holds a password";
    QTest::newRow("--server unreadable") << QStringList{"--server", "host='127.0.0.1 s3cret"} << 1
                                         << "morlidan-newdb: the connection argument cannot be read";
}

void TestNewDatabase::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    ProgramFolder folder;
    QProcess tool;
    tool.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    tool.start(QStringLiteral(MORLIDAN_NEWDB), arguments);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), status);
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    QVERIFY2(output.isEmpty() ? printed.isEmpty() : printed.startsWith(output), qPrintable(printed));
    QVERIFY2(!printed.contains("s3cret"), qPrintable(printed));
    // Only a path makes a file; an option never becomes one.
    QStringList made;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        made << QString::fromStdString(entry.path().filename().string());
    QCOMPARE(made, status == 0 && arguments == QStringList{"new.db"} ? QStringList{"new.db"} : QStringList{});
}

// A role with a schema of its own name would get a second, empty table
// there, first on its search path, hiding the list in public.
void TestNewDatabase::refusesATableThatWouldHideAnother()
{
    const std::optional<TestServer> server = TestServer::Shared();
    if (!server)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    try {
        server->execute("postgres", "CREATE ROLE morlidan_shadow LOGIN");
    } catch (const std::runtime_error&) {
        // made by an earlier run
    }
    const std::string connection = server->freshDatabase("morlidan_shadow");
    server->execute("morlidan_shadow",
                    "DROP SCHEMA IF EXISTS morlidan_shadow CASCADE; "
                    "CREATE SCHEMA morlidan_shadow AUTHORIZATION morlidan_shadow");
    const std::string failure = CreateServerContactTable(connection + " user=morlidan_shadow");
    QVERIFY2(failure.find("public.tblcontacts") != std::string::npos, failure.c_str());
    QVERIFY2(failure.find("nothing was changed") != std::string::npos, failure.c_str());
    QCOMPARE(server->value("morlidan_shadow", "SELECT count(*) FROM pg_tables WHERE tablename = 'tblcontacts'"),
             std::string("1"));
}

// A server that takes the connection and never answers: the tool ends with
// a message once its connect timeout (10 s) is over, instead of waiting for
// hours on the open connection.
void TestNewDatabase::givesUpOnAServerThatNeverAnswers()
{
    const std::optional<TestServer> server = TestServer::Shared();
    if (!server)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    TcpProxy proxy(server->port());
    proxy.stall(true);
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("PGCONNECT_TIMEOUT");
    tool.setProcessEnvironment(environment);
    tool.start(
        QStringLiteral(MORLIDAN_NEWDB),
        {"--server", QString("host=127.0.0.1 port=%1 user=postgres dbname=x sslmode=disable").arg(proxy.port())});
    const bool ended = tool.waitForFinished(40000);
    if (!ended)
        tool.kill();
    QVERIFY2(ended, "morlidan-newdb --server still waits on a server that never answers");
    QCOMPARE(tool.exitCode(), 1);
    const QString printed = QString::fromUtf8(tool.readAllStandardError());
    QVERIFY2(printed.startsWith("morlidan-newdb: cannot connect to the server 127.0.0.1:"), qPrintable(printed));
    proxy.stall(false);
}

QTEST_GUILESS_MAIN(TestNewDatabase)
#include "tst_newdb.moc"
