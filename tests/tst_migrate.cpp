// Bringing Access (.mdb) contact files over: every fixture comes out as its
// expected rows, the next id is the one the old file would have given, the
// source is never written, and a failure leaves no target behind.
#include "ContactDatabase.h"
#include "JetContacts.h"
#include "Migration.h"
#include "NewDatabase.h"
#include "ProfileReader.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const fs::path kFixtures = MORLIDAN_JET_FIXTURES;

// The rows of a contact file in the fixtures' own format: tab-separated, a
// tab, CR, LF and backslash escaped, a Null as \N.
std::string RowsAsTsv(const fs::path& file)
{
    Connection connection;
    connection.open(file.string());
    Statement rows(connection, "SELECT IDNo, ConName, ContactNo FROM tblContacts");
    std::string tsv;
    while (rows.step()) {
        for (int column = 0; column < 3; ++column) {
            if (column > 0)
                tsv += '\t';
            if (rows.columnType(column) == 5 /* Null */) {
                tsv += "\\N";
                continue;
            }
            for (const char c : rows.columnText(column)) {
                switch (c) {
                case '\t': tsv += "\\t"; break;
                case '\r': tsv += "\\r"; break;
                case '\n': tsv += "\\n"; break;
                case '\\': tsv += "\\\\"; break;
                default: tsv += c;
                }
            }
        }
        tsv += '\n';
    }
    return tsv;
}

QByteArray Checksum(const fs::path& file)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(ReadFile(file)), QCryptographicHash::Sha256);
}

struct Run {
    int status;
    QString output;
};

Run Migrate(const QStringList& arguments, const fs::path& folder)
{
    QProcess tool;
    tool.setWorkingDirectory(QString::fromStdString(folder.string()));
    tool.start(QStringLiteral(MORLIDAN_MIGRATE), arguments);
    tool.waitForFinished(60000);
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
}

QStringList Entries(const fs::path& folder)
{
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
}
} // namespace

class TestMigrate : public QObject {
    Q_OBJECT
private slots:
    void fixturesComeOverExactly_data();
    void fixturesComeOverExactly();
    void failuresLeaveNoTarget_data();
    void failuresLeaveNoTarget();
    void killedMidwayLeavesNoTarget();
    void settingsPointAtTheNewFile_data();
    void settingsPointAtTheNewFile();
    void settingsOptionKeepsTheOldFile();
    void settingsInUtf16StayUtf16_data();
    void settingsInUtf16StayUtf16();
    void compressedTextIsDecoded();
};

void TestMigrate::fixturesComeOverExactly_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<qint64>("nextId");
    QTest::newRow("Access 2000") << "contacts-2000" << qint64(6);
    QTest::newRow("Access 2002-2003") << "contacts-2003" << qint64(6);
    QTest::newRow("odd values") << "contacts-odd" << qint64(6);
    QTest::newRow("last contact deleted") << "contacts-last-deleted" << qint64(4);
    QTest::newRow("columns reordered") << "contacts-reordered" << qint64(3);
    QTest::newRow("empty table") << "contacts-empty" << qint64(1);
    QTest::newRow("20,000 contacts") << "contacts-20000" << qint64(20001);
}

void TestMigrate::fixturesComeOverExactly()
{
    QFETCH(QString, fixture);
    QFETCH(qint64, nextId);
    ProgramFolder folder;
    const fs::path source = kFixtures / (fixture.toStdString() + ".mdb");
    const QByteArray before = Checksum(source);
    const fs::path target = folder.file("new.db");

    const Run run = Migrate({QString::fromStdString(source.string()), "new.db"}, folder.path());
    QCOMPARE(run.status, 0);
    QVERIFY2(run.output.contains(QString("to new.db; the next contact added gets IDNo %1").arg(nextId)),
             qPrintable(run.output));

    QCOMPARE(RowsAsTsv(target), ReadFile(kFixtures / "expected" / (fixture.toStdString() + ".tsv")));
    QCOMPARE(Checksum(source), before);
    struct stat info {};
    QCOMPARE(stat(target.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QCOMPARE(Entries(folder.path()), QStringList{"new.db"}); // nothing left over beside it

    // The program's own next contact gets the id the old file would have given.
    ContactDatabase db;
    db.openFile(target.string());
    QCOMPARE(db.InsertContact("Next", "1"), ContactId::Integer(nextId));
}

void TestMigrate::failuresLeaveNoTarget_data()
{
    QTest::addColumn<QString>("source");   // a fixture, or a file made here: sqlite, text, empty, cut
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing source") << "gone.mdb" << "new.db" << 1 << "gone.mdb: no such file";
    QTest::newRow("a SQLite file") << "sqlite" << "new.db" << 1 << "not a Jet (Access .mdb) database file";
    QTest::newRow("a text file") << "text" << "new.db" << 1 << "not a Jet (Access .mdb) database file";
    QTest::newRow("0 bytes") << "empty" << "new.db" << 1 << "not a Jet (Access .mdb) database file";
    QTest::newRow("cut short") << "cut" << "new.db" << 1 << "cut.mdb: ";
    QTest::newRow("an encoded file") << "encoded" << "new.db" << 1 << "encrypted";
    QTest::newRow("no tblContacts") << "no-contacts-table" << "new.db" << 1
                                    << "it has no table tblContacts (its tables: tblPeople)";
    QTest::newRow("target exists") << "contacts-2000" << "taken.db" << 1 << "taken.db exists already";
    QTest::newRow("target folder missing") << "contacts-2000" << "nowhere/new.db" << 1 << "cannot write in";
    QTest::newRow("one file only") << "contacts-2000" << "" << 2 << "usage: morlidan-migrate";
    QTest::newRow("unknown option") << "contacts-2000" << "--force" << 2 << "usage: morlidan-migrate";
}

void TestMigrate::failuresLeaveNoTarget()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, message);
    ProgramFolder folder;
    const std::string original = ReadFile(kFixtures / "contacts-2000.mdb");
    QString sourcePath = QString::fromStdString((kFixtures / (source.toStdString() + ".mdb")).string());
    if (source == "gone.mdb" || source == "sqlite" || source == "text" || source == "empty" || source == "cut"
        || source == "encoded") {
        sourcePath = source == "gone.mdb" ? "gone.mdb" : source + ".mdb";
        const fs::path made = folder.file(sourcePath.toStdString());
        if (source == "sqlite")
            QCOMPARE(CreateContactDatabase(made), std::string());
        else if (source == "text")
            folder.writeFile(made.filename(), "IDNo,ConName,ContactNo\n1,Ana,1\n");
        else if (source == "empty")
            folder.writeFile(made.filename(), "");
        else if (source == "cut")
            folder.writeFile(made.filename(), original.substr(0, 8192));
        else if (source == "encoded") // the header's key says the pages are encoded
            folder.writeFile(made.filename(), original.substr(0, 62) + "\x11\x22\x33\x44" + original.substr(66));
    }
    folder.writeFile("taken.db", "precious");
    const QStringList before = Entries(folder.path());

    QStringList arguments{sourcePath};
    if (!target.isEmpty())
        arguments << target;
    const Run run = Migrate(arguments, folder.path());
    QCOMPARE(run.status, status);
    QVERIFY2(run.output.contains(message), qPrintable(run.output));
    QCOMPARE(Entries(folder.path()), before); // no target, nothing half-written
    QCOMPARE(ReadFile(folder.file("taken.db")), std::string("precious"));
}

// Killed at any moment, the tool leaves either no target or a whole one,
// never one half-written.
void TestMigrate::killedMidwayLeavesNoTarget()
{
    const fs::path source = kFixtures / "contacts-20000.mdb";
    const std::string expected = ReadFile(kFixtures / "expected" / "contacts-20000.tsv");
    std::mt19937 random(20261222);
    int killedMidway = 0;
    for (int round = 0; round < 12; ++round) {
        ProgramFolder folder;
        const fs::path target = folder.file("new.db");
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::chdir(folder.path().c_str());
            ::execl(MORLIDAN_MIGRATE, MORLIDAN_MIGRATE, source.c_str(), "new.db", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once it has begun writing (its file beside the target is there),
        // anywhere from at once to after it would have finished.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Entries(folder.path()).isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<>(0, 250000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        if (!WIFSIGNALED(status))
            QCOMPARE(WEXITSTATUS(status), 0);
        if (fs::exists(target))
            QCOMPARE(RowsAsTsv(target), expected); // finished, or killed after the rename: whole
        else
            ++killedMidway;
    }
    qInfo("%d of 12 runs killed before their target was in place", killedMidway);
    QVERIFY2(killedMidway > 0, "no run was killed before it finished: nothing was tried");
}

void TestMigrate::settingsPointAtTheNewFile_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("after");
    QTest::newRow("no settings yet") << "" << "new.db" << "[DB_SETTINGS]\r\nDBNAME=new.db\r\n";
    QTest::newRow("the key replaced, the rest kept")
        << "; my settings\r\n[Other]\r\nDBNAME=x\r\n[db_settings]\r\n  dbname = \"old.mdb\"  \r\nKEEP=1\r\n"
        << "new.db" << "; my settings\r\n[Other]\r\nDBNAME=x\r\n[db_settings]\r\nDBNAME=new.db\r\nKEEP=1\r\n";
    QTest::newRow("LF ends and no key") << "[DB_SETTINGS]\nKEEP=1\n" << "new.db" << "[DB_SETTINGS]\nDBNAME=new.db\nKEEP=1\n";
    QTest::newRow("no section, no final line end") << "[Other]\nA=1" << "new.db" << "[Other]\nA=1\n[DB_SETTINGS]\nDBNAME=new.db\n";
    QTest::newRow("only the first section counts")
        << "[DB_SETTINGS]\r\n[DB_SETTINGS]\r\nDBNAME=old.db\r\n" << "new.db"
        << "[DB_SETTINGS]\r\nDBNAME=new.db\r\n[DB_SETTINGS]\r\nDBNAME=old.db\r\n";
    QTest::newRow("a name with blanks at its ends is quoted") << "" << " my contacts.db "
                                                              << "[DB_SETTINGS]\r\nDBNAME=\" my contacts.db \"\r\n";
}

void TestMigrate::settingsPointAtTheNewFile()
{
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(QString, after);
    const std::string result = SettingsPointingAt(before.toStdString(), name.toStdString());
    QCOMPARE(QString::fromStdString(result), after);
    // What the program itself will read from it.
    QCOMPARE(ReadProfileValue(result, "DB_SETTINGS", "DBNAME"), std::optional<std::string>(name.toStdString()));
}

void TestMigrate::settingsOptionKeepsTheOldFile()
{
    ProgramFolder folder;
    const std::string old = "[DB_SETTINGS]\r\nDBNAME=contacts.mdb\r\n";
    folder.writeSettings(old);
    const Run run = Migrate({"--settings", QString::fromStdString((kFixtures / "contacts-2000.mdb").string()),
                             "contacts.db"},
                            folder.path());
    QCOMPARE(run.status, 0);
    QCOMPARE(ReadFile(folder.file("AppConfig.ini")), std::string("[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n"));
    QCOMPARE(ReadFile(folder.file("AppConfig.ini.bak")), old);
    QCOMPARE(Entries(folder.path()), (QStringList{"AppConfig.ini", "AppConfig.ini.bak", "contacts.db"}));
}

namespace {
std::string Utf16(const QString& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar c : text) {
        bytes += char(bigEndian ? c.unicode() >> 8 : c.unicode() & 0xFF);
        bytes += char(bigEndian ? c.unicode() & 0xFF : c.unicode() >> 8);
    }
    return bytes;
}
} // namespace

// A Windows editor's "Unicode" AppConfig.ini is rewritten in its own encoding.
void TestMigrate::settingsInUtf16StayUtf16_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("UTF-16LE") << false;
    QTest::newRow("UTF-16BE") << true;
}

void TestMigrate::settingsInUtf16StayUtf16()
{
    QFETCH(bool, bigEndian);
    const QString before = QString::fromUtf8("; mga kontak ñ\r\n[DB_SETTINGS]\r\nDBNAME=luma.mdb\r\nKEEP=👵🏽\r\n");
    const QString name = QString::fromUtf8("bago 👵🏽.db");
    const std::string result = SettingsPointingAt(Utf16(before, bigEndian), name.toStdString());
    QCOMPARE(QByteArray::fromStdString(result),
             QByteArray::fromStdString(Utf16(QString(before).replace("luma.mdb", name), bigEndian)));
    QCOMPARE(ReadProfileValue(result, "DB_SETTINGS", "DBNAME"), std::optional<std::string>(name.toStdString()));
    QVERIFY_THROWS_EXCEPTION(MigrationError, SettingsPointingAt(Utf16(before, bigEndian), "Jos\xE9.db"));
}

// Jet 4 stores text of single-byte characters "compressed"; the fixtures
// happen to hold none, so the decoding is tried on the bytes themselves.
void TestMigrate::compressedTextIsDecoded()
{
    // "Ana ", then two bytes a character for U+1F601 (a surrogate pair), then "!".
    const unsigned char compressed[] = {0xFF, 0xFE, 'A', 'n', 'a', ' ', 0x00, 0x3D, 0xD8, 0x01, 0xDE, 0x00, '!'};
    QCOMPARE(JetTextToUtf8(compressed, sizeof compressed), std::string("Ana \xF0\x9F\x98\x81!"));
    const unsigned char halfPair[] = {0x3D, 0xD8, 'x', 0x00};
    QCOMPARE(JetTextToUtf8(halfPair, sizeof halfPair), std::string("\xEF\xBF\xBDx"));
}

QTEST_GUILESS_MAIN(TestMigrate)
#include "tst_migrate.moc"
