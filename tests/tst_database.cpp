// The contact file: what ConnectDatabase opens, and what the statements on
// tblContacts store and read back.
#include "ContactDatabase.h"
#include "NewDatabase.h"
#include "ProgramDirectory.h"
#include "ScriptedMessages.h"
#include "ServerContacts.h"
#include "TestFiles.h"
#include "TestServer.h"

#include <sqlite3.h>

#include <QTest>

#include <filesystem>
#include <fstream>

namespace {
const RecordedMessage kConnectionWarning{
    "Oopss! naka-encounter ng error habang sumusubok na kumonek sa database.", MessageStyle::Warning, "Contacts"};

// The first half of a contact file holding a few hundred contacts.
QByteArray TruncatedContactFile()
{
    ProgramFolder scratch;
    const auto file = scratch.file("full.db");
    CreateContactDatabase(file);
    ContactDatabase db;
    db.openFile(file.string());
    for (int i = 0; i < 300; ++i)
        db.InsertContact(std::string(100, char('a' + i % 26)), std::to_string(i));
    const std::string bytes = ReadFile(file);
    return QByteArray::fromStdString(bytes.substr(0, bytes.size() / 2));
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void emptyTableGivesNoRows();
    void bothPlacesKeepContactsAlike_data();
    void bothPlacesKeepContactsAlike();
    void connectWarnsAndLeavesFilesAlone_data();
    void connectWarnsAndLeavesFilesAlone();
    void missingTableRaisesWithCodeAndText();
    void lockedFileRaisesBusyAndWritesNothing();
    void dataSourcePathSplitsOnlyTheNamesBackslashes_data();
    void dataSourcePathSplitsOnlyTheNamesBackslashes();
    void connectsInAFolderWithABackslash();
    void fileTellsChangesMadeElsewhere();
};

void TestDatabase::emptyTableGivesNoRows()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    ScriptedMessages messages;
    const std::unique_ptr<ContactStore> store = ConnectDatabase();
    ContactStore& db = *store;
    QVERIFY(db.isOpen());
    QVERIFY(messages.shown.empty());
    QCOMPARE(AllContacts(db), std::vector<ContactRow>{});
}

namespace {
// A place for contacts, new and empty: a contact file, or a database on the
// suite's server. again() opens a second, independent store on the same place.
struct Place {
    ProgramFolder folder;
    std::string connection;
    std::unique_ptr<ContactStore> store;

    std::unique_ptr<ContactStore> again() const
    {
        if (!connection.empty())
            return std::make_unique<ServerContacts>(connection);
        auto file = std::make_unique<ContactDatabase>();
        file->openFile(folder.file("contacts.db").string());
        return file;
    }
};

std::unique_ptr<Place> OpenPlace(const QString& kind)
{
    auto place = std::make_unique<Place>();
    if (kind == "server") {
        const std::optional<TestServer> server = TestServer::Shared();
        if (!server)
            return nullptr;
        place->connection = server->freshDatabase("morlidan_places");
    } else {
        place->folder.makeDefaultDatabase();
    }
    place->store = place->again();
    return place;
}
} // namespace

// What the window relies on, alike in a contact file and on a server.
void TestDatabase::bothPlacesKeepContactsAlike_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("check");
    for (const char* check : {"an empty table gives no rows", "texts are stored as typed",
                              "ids come from the place and are never given again",
                              "update and delete touch only their row", "a column left out keeps its value",
                              "writes matching no row are no error", "delete all empties the table"})
        for (const char* place : {"file", "server"})
            QTest::newRow(qPrintable(QString("%1: %2").arg(place, check))) << place << check;
}

void TestDatabase::bothPlacesKeepContactsAlike()
{
    QFETCH(QString, place);
    QFETCH(QString, check);
    const std::unique_ptr<Place> p = OpenPlace(place);
    if (!p)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    ContactStore& db = *p->store;
    auto fromElsewhere = [&p] { return AllContacts(*p->again()); };

    if (check == "an empty table gives no rows") {
        QCOMPARE(AllContacts(db), std::vector<ContactRow>{});
    } else if (check == "texts are stored as typed") {
        const std::vector<std::pair<std::string, std::string>> texts = {
            {"O'Brien, Ma'am", "0917'123"},
            {"'); DROP TABLE tblContacts; --", "\"1\" OR 1=1"},
            {"Niño Peña — 王小明 😀", "+63 (2) 8-123 ext. #5"},
            {"محمد علي", "٠١٢٣"},
            {"   ", " "},
            {std::string(10000, 'x'), "abc-123-XYZ!"},
            {"Tab\tand\r\nnewline", "$1 ?1 :name"}};
        std::vector<ContactRow> expected;
        for (const auto& [name, number] : texts)
            expected.push_back({db.InsertContact(name, number).value, name, number});
        QCOMPARE(AllContacts(db), expected);
        QCOMPARE(fromElsewhere(), expected);
    } else if (check == "ids come from the place and are never given again") {
        const ContactId first = db.InsertContact("Ana", "1");
        const ContactId second = db.InsertContact("Ben", "2");
        QCOMPARE(first, ContactId::Integer(1));
        QCOMPARE(second, ContactId::Integer(2));
        db.DeleteContact(second);
        QCOMPARE(db.InsertContact("Cora", "3"), ContactId::Integer(3));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Ana", "1"}, {"3", "Cora", "3"}}));
    } else if (check == "update and delete touch only their row") {
        const ContactId a = db.InsertContact("Ana", "1");
        const ContactId b = db.InsertContact("Ben", "2");
        db.InsertContact("Cora", "3");
        QVERIFY(db.UpdateContact(b, "Benito", "22"));
        // The list keeps its order after an edit: the file's store order, the server's IDNo order.
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Ana", "1"}, {"2", "Benito", "22"}, {"3", "Cora", "3"}}));
        db.DeleteContact(a);
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"2", "Benito", "22"}, {"3", "Cora", "3"}}));
    } else if (check == "a column left out keeps its value") {
        const ContactId a = db.InsertContact("Ana", "1");
        QVERIFY(db.UpdateContact(a, std::nullopt, "111"));
        QVERIFY(db.UpdateContact(a, "Anna", std::nullopt));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Anna", "111"}}));
    } else if (check == "writes matching no row are no error") {
        db.InsertContact("Ana", "1");
        db.DeleteContact(ContactId::Integer(0));
        QVERIFY(!db.UpdateContact(ContactId::Integer(100), "Nobody", "0"));
        db.DeleteContact(ContactId::Integer(100));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Ana", "1"}}));
    } else if (check == "delete all empties the table") {
        for (int i = 0; i < 5; ++i)
            db.InsertContact("name " + std::to_string(i), std::to_string(i));
        db.DeleteAllContacts();
        QCOMPARE(AllContacts(db), std::vector<ContactRow>{});
        QCOMPARE(fromElsewhere(), std::vector<ContactRow>{});
    } else {
        QFAIL("no such check");
    }
}

void TestDatabase::connectWarnsAndLeavesFilesAlone_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("databaseContent"); // "-" for no file
    const QByteArray settings = "[DB_SETTINGS]\nDBNAME=contacts.db\n";
    QTest::newRow("missing file") << settings << QByteArray("-");
    QTest::newRow("0-byte file") << settings << QByteArray("");
    QTest::newRow("text file") << settings << QByteArray("Name,Number\nAna,1\n");
    QTest::newRow("garbage") << settings << QByteArray(70000, '\x9c');
    QTest::newRow("truncated") << settings << TruncatedContactFile();
    QTest::newRow("no settings file") << QByteArray("-") << QByteArray("-");
    QTest::newRow("empty settings") << QByteArray("") << QByteArray("-");
    QTest::newRow("binary settings") << QByteArray("\x00\xff\xfe" "[\x01" "DB", 7) << QByteArray("-");
    QTest::newRow("10 MB settings") << QByteArray(10 * 1024 * 1024, 'a') << QByteArray("-");
}

void TestDatabase::connectWarnsAndLeavesFilesAlone()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, databaseContent);
    ProgramFolder folder;
    if (settings != "-")
        folder.writeSettings(settings.toStdString());
    if (databaseContent != "-")
        folder.writeFile("contacts.db", databaseContent.toStdString());

    ScriptedMessages messages;
    const std::unique_ptr<ContactStore> store = ConnectDatabase();
    ContactStore& db = *store;
    QVERIFY(!db.isOpen());
    QCOMPARE(messages.shown, std::vector<RecordedMessage>{kConnectionWarning});

    // Nothing was created or changed: not the data file, not the settings.
    QCOMPARE(std::filesystem::exists(folder.file("contacts.db")), databaseContent != "-");
    if (databaseContent != "-")
        QCOMPARE(QByteArray::fromStdString(ReadFile(folder.file("contacts.db"))), databaseContent);
    if (settings != "-")
        QCOMPARE(QByteArray::fromStdString(ReadFile(folder.file("AppConfig.ini"))), settings);
}

void TestDatabase::missingTableRaisesWithCodeAndText()
{
    ProgramFolder folder;
    folder.writeSettings("[DB_SETTINGS]\nDBNAME=other.db\n");
    {
        sqlite3* handle = nullptr;
        QCOMPARE(sqlite3_open(folder.file("other.db").c_str(), &handle), SQLITE_OK);
        QCOMPARE(sqlite3_exec(handle, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }
    const std::unique_ptr<ContactStore> store = ConnectDatabase();
    ContactStore& db = *store;
    QVERIFY(db.isOpen());
    try {
        AllContacts(db);
        QFAIL("reading a file without tblContacts did not fail");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.code(), SQLITE_ERROR);
        QVERIFY2(std::string(error.what()).find("tblContacts") != std::string::npos, error.what());
    }
}

void TestDatabase::lockedFileRaisesBusyAndWritesNothing()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    ContactDatabase db;
    db.openFile(folder.file("contacts.db").string());
    db.InsertContact("Ana", "1");
    {
        WriteLock lock(folder.file("contacts.db"));
        try {
            db.InsertContact("Ben", "2");
            QFAIL("a write through a held lock succeeded");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.code(), SQLITE_BUSY);
        }
    }
    const auto rows = AllContactsIn(folder.file("contacts.db"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].ConName, std::string("Ana"));
    db.InsertContact("Ben", "2"); // the connection is still usable once the lock is gone
    QCOMPARE(AllContacts(db).size(), size_t(2));
}

void TestDatabase::dataSourcePathSplitsOnlyTheNamesBackslashes_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/home/ana/morlidan" << "my contacts.db" << "/home/ana/morlidan/my contacts.db";
    QTest::newRow("sub-folder in the name") << "/opt/m" << "data\\contacts.db" << "/opt/m/data/contacts.db";
    QTest::newRow("backslash in the folder") << "/home/a\\b" << "contacts.db" << "/home/a\\b/contacts.db";
}

void TestDatabase::dataSourcePathSplitsOnlyTheNamesBackslashes()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(QString::fromStdString(DataSourcePath(folder.toStdString(), name.toStdString())), path);
}

// A program kept in a folder whose name has a backslash opens the file there.
void TestDatabase::connectsInAFolderWithABackslash()
{
    ProgramFolder scratch;
    const auto folder = scratch.path() / "a\\b";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(scratch.path() / "a" / "b");
    OverrideProgramDirectory(folder);
    std::ofstream(folder / "AppConfig.ini") << "[DB_SETTINGS]\nDBNAME=contacts.db\n";
    QCOMPARE(CreateContactDatabase(folder / "contacts.db"), std::string());
    QCOMPARE(CreateContactDatabase(scratch.path() / "a" / "b" / "contacts.db"), std::string());
    ScriptedMessages messages;
    const std::unique_ptr<ContactStore> store = ConnectDatabase();
    ContactStore& db = *store;
    QVERIFY(messages.shown.empty());
    QCOMPARE(db.location(), (folder / "contacts.db").string());
    db.InsertContact("Ana", "1");
    QCOMPARE(AllContactsIn(folder / "contacts.db").size(), size_t(1));
    QCOMPARE(AllContactsIn(scratch.path() / "a" / "b" / "contacts.db").size(), size_t(0));
}

// Only another connection's commit counts as a change made elsewhere; the
// store's own writes do not, and neither does a read that saw the change.
void TestDatabase::fileTellsChangesMadeElsewhere()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    const std::string path = folder.file("contacts.db").string();
    ContactDatabase store, other;
    store.openFile(path);
    other.openFile(path);
    other.InsertContact("Ana", "1");
    auto readAll = [&store] { store.ReadAllContacts([](const ContactRowView&) {}); };
    using Kind = ContactStore::RowChange::Kind;

    QVERIFY(store.ChangedElsewhere()); // never read
    readAll();
    QVERIFY(!store.ChangedElsewhere());
    const ContactId ben = store.InsertContact("Ben", "2");
    QVERIFY(store.UpdateContact(ben, "Benito", std::nullopt));
    store.DeleteContact(ContactId::Integer(1));
    QVERIFY(!store.ChangedElsewhere());
    QVERIFY(store.LastWrite().kind == Kind::Removed);

    other.InsertContact("Cora", "3");
    QVERIFY(store.ChangedElsewhere());
    QVERIFY(store.ChangedElsewhere()); // asking again does not forget it
    readAll();
    QVERIFY(!store.ChangedElsewhere());
    QVERIFY(store.LastWrite().kind == Kind::Unknown);

    // A read of an empty table takes no version: the next write reads again.
    other.DeleteAllContacts();
    QVERIFY(store.ChangedElsewhere());
    readAll();
    QVERIFY(store.ChangedElsewhere());
    store.InsertContact("Dina", "4");
    readAll();
    QVERIFY(!store.ChangedElsewhere());

    // Another file put in its place is another table altogether.
    const std::string moved = folder.file("moved.db").string();
    std::filesystem::copy_file(path, moved);
    std::filesystem::rename(moved, path);
    QVERIFY(store.ChangedElsewhere());
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
