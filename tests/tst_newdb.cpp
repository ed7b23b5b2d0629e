// The tool that makes a new, empty contact file.
#include "ContactDatabase.h"
#include "NewDatabase.h"
#include "TestFiles.h"

#include <sys/stat.h>

#include <QTest>

class TestNewDatabase : public QObject {
    Q_OBJECT
private slots:
    void makesAnEmptyPrivateContactFile();
    void refusesToOverwrite();
    void reportsAFolderItCannotWriteIn();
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

QTEST_GUILESS_MAIN(TestNewDatabase)
#include "tst_newdb.moc"
