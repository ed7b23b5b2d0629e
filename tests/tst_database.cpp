// The contact file: what ConnectDatabase opens, and what the statements on
// tblContacts store and read back.
#include "ContactDatabase.h"
#include "NewDatabase.h"
#include "ProgramDirectory.h"
#include "ScriptedMessages.h"
#include "ServerContacts.h"
#include "TcpProxy.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "modMain.h"

#include <sqlite3.h>

#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {
// The one message a failed connect is expected to show. The tests compare it whole, so text, style
// and title must match what the program shows to the letter.
const RecordedMessage kConnectionWarning{"Oopss! naka-encounter ng error habang sumusubok na kumonek sa database.",
                                         MessageStyle::Warning, "Contacts"};

// The first half of a contact file holding a few hundred contacts.
QByteArray TruncatedContactFile()
{
    // A folder of its own keeps the full file apart from the folder of the row that later uses the
    // bytes. The data function runs before its rows, so the file is built once and only its first
    // half is handed on.
    ProgramFolder scratch;
    const auto file = scratch.file("full.db");
    CreateContactDatabase(file);
    ContactDatabase db;
    db.openFile(file.string());
    // Names of 100 letters make at least 30,000 bytes of text, so half the file still holds
    // SQLite's 100-byte header and looks like a database at its start, while later pages are gone.
    // The letters repeat after 26 rows; the number tells the rows apart.
    for (int i = 0; i < 300; ++i)
        db.InsertContact(std::string(100, char('a' + i % 26)), std::to_string(i));
    const std::string bytes = ReadFile(file);
    return QByteArray::fromStdString(bytes.substr(0, bytes.size() / 2));
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a partner ending in _data
// once for each row that partner adds. A test makes its own program folder or asks the shared
// server for a fresh database, so ids can be expected to start at 1. Tests that need the server
// skip themselves when TestServer::Shared() gives none. Most tests write through one store and
// read through a second one, so that what is compared is what was really stored.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void emptyTableGivesNoRows();
    void bothPlacesKeepContactsAlike_data();
    void bothPlacesKeepContactsAlike();
    void serverTellsNoChangeOnlyWhileListening_data();
    void serverTellsNoChangeOnlyWhileListening();
    void serverRefusesIdsThatNameNoSingleContact_data();
    void serverRefusesIdsThatNameNoSingleContact();
    void serverListComesWholeRowByRow();
    void serverDescribesOnlyWritesItCanForesee_data();
    void serverDescribesOnlyWritesItCanForesee();
    void serverOwnWriteAcrossANewConnectionIsNotDescribed_data();
    void serverOwnWriteAcrossANewConnectionIsNotDescribed();
    void connectWarnsAndLeavesFilesAlone_data();
    void connectWarnsAndLeavesFilesAlone();
    void missingTableRaisesWithCodeAndText();
    void lockedFileRaisesBusyAndWritesNothing();
    void dataSourcePathSplitsOnlyTheNamesBackslashes_data();
    void dataSourcePathSplitsOnlyTheNamesBackslashes();
    void connectsInAFolderWithABackslash();
    void opensTheFileTheSettingsFileNames_data();
    void opensTheFileTheSettingsFileNames();
    void fileTellsChangesMadeElsewhere();
};

void TestDatabase::emptyTableGivesNoRows()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    // Set up before the connect, so that a message shown while connecting lands in its list; an
    // empty list afterwards means the connect was silent.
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
    // Members are destroyed in reverse order, so the store, declared last, is gone before the
    // folder that holds its file. Keep this order.
    ProgramFolder folder;
    // Empty for a contact file. again() chooses the kind of store by this alone, so it has to be
    // set before the first call.
    std::string connection;
    std::unique_ptr<ContactStore> store;

    // Shares no handle with the store under test, so what it reads has passed through the file or
    // the server and not through that store's memory.
    std::unique_ptr<ContactStore> again() const
    {
        if (!connection.empty())
            return std::make_unique<ServerContacts>(connection);
        auto file = std::make_unique<ContactDatabase>();
        file->openFile(folder.file("contacts.db").string());
        return file;
    }
};

// False both for an edit refused because the row had changed and for one whose row was gone; tests
// that expect one of those compare the outcome itself.
bool Saved(const EditResult& result)
{
    return result.outcome == EditResult::Outcome::Saved;
}

// The rows as a store of its own reads them now.
std::vector<ContactRow> OnServerNow(const std::string& connection)
{
    ServerContacts other(connection);
    return AllContacts(other);
}

// Gives null when the server is wanted and there is none. The skip is left to the caller because
// QSKIP returns from the function it stands in, which has to be the test. A kind other than
// "server" means the contact file.
std::unique_ptr<Place> OpenPlace(const QString& kind)
{
    auto place = std::make_unique<Place>();
    if (kind == "server") {
        const std::optional<TestServer> server = TestServer::Shared();
        if (!server)
            return nullptr;
        // The database name is the same for each server row, so asking for a fresh one here is
        // what keeps the contacts and used ids of one row out of the next.
        place->connection = server->freshDatabase("morlidan_places");
    } else {
        place->folder.makeDefaultDatabase();
    }
    // Comes last, since again() needs either the connection text or the contact file to be in
    // place already.
    place->store = place->again();
    return place;
}
} // namespace

// What the window relies on, alike in a contact file and on a server.
void TestDatabase::bothPlacesKeepContactsAlike_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("check");
    // Nine checks in two places make 18 rows, named like "server: delete all empties the table".
    // The check's text is also the key the test compares with, so a text changed here has to be
    // changed there too, or the row ends in "no such check".
    for (const char* check :
         {"an empty table gives no rows", "texts are stored as typed",
          "ids come from the place and are never given again", "update and delete touch only their row",
          "a column left out keeps its value", "writes matching no row are no error", "delete all empties the table",
          "an edit is saved only over the version shown", "changes elsewhere are told, own ones are not"})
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
    // Opens a new store at each call and closes it after the read; the temporary store lives until
    // the whole expression is done, so AllContacts can use it. Rows still held back in an
    // uncommitted write would not show here.
    auto fromElsewhere = [&p] { return AllContacts(*p->again()); };

    if (check == "an empty table gives no rows") {
        QCOMPARE(AllContacts(db), std::vector<ContactRow>{});
    } else if (check == "texts are stored as typed") {
        // Quotes, a closing bracket with a second statement, and marks such as $1, ?1 and :name
        // would break or change a statement that had the text pasted into it. Blanks, line ends,
        // several scripts and 10,000 letters show that nothing is trimmed, converted or cut short.
        const std::vector<std::pair<std::string, std::string>> texts
            = {{"O'Brien, Ma'am", "0917'123"},
               {"'); DROP TABLE tblContacts; --", "\"1\" OR 1=1"},
               {"Niño Peña — 王小明 😀", "+63 (2) 8-123 ext. #5"},
               {"محمد علي", "٠١٢٣"},
               {"   ", " "},
               {std::string(10000, 'x'), "abc-123-XYZ!"},
               {"Tab\tand\r\nnewline", "$1 ?1 :name"}};
        // The expected ids are those the inserts returned, so one comparison covers the returned
        // id, both texts and the order in which the rows come back.
        std::vector<ContactRow> expected;
        expected.reserve(texts.size());
        for (const auto& [name, number] : texts)
            expected.push_back({db.InsertContact(name, number).value, name, number});
        QCOMPARE(AllContacts(db), expected);
        QCOMPARE(fromElsewhere(), expected);
    } else if (check == "ids come from the place and are never given again") {
        const ContactId first = db.InsertContact("Ana", "1");
        const ContactId second = db.InsertContact("Ben", "2");
        QCOMPARE(first, ContactId::Integer(1));
        QCOMPARE(second, ContactId::Integer(2));
        // The highest id is the one to delete here: a plain SQLite integer key takes the largest
        // id present plus one, which would give 2 a second time. The next contact must get 3, so
        // that an old id never comes to mean another person.
        db.DeleteContact(second);
        QCOMPARE(db.InsertContact("Cora", "3"), ContactId::Integer(3));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Ana", "1"}, {"3", "Cora", "3"}}));
    } else if (check == "update and delete touch only their row") {
        const ContactId a = db.InsertContact("Ana", "1");
        const ContactId b = db.InsertContact("Ben", "2");
        db.InsertContact("Cora", "3");
        QVERIFY(Saved(db.UpdateContact(b, {"Ben", "2"}, "Benito", "22")));
        // The list keeps its order after an edit: the file's store order, the server's IDNo order.
        QCOMPARE(fromElsewhere(),
                 (std::vector<ContactRow>{{"1", "Ana", "1"}, {"2", "Benito", "22"}, {"3", "Cora", "3"}}));
        // Ben's row was edited just before; deleting Ana must leave that edit and Cora's row as
        // they are.
        db.DeleteContact(a);
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"2", "Benito", "22"}, {"3", "Cora", "3"}}));
    } else if (check == "a column left out keeps its value") {
        const ContactId a = db.InsertContact("Ana", "1");
        // A column given as std::nullopt is left out of the edit. The second edit has to name Ana
        // and 111 as the version shown, because the first one already changed the number; with 1
        // it would be refused as changed meanwhile.
        QVERIFY(Saved(db.UpdateContact(a, {"Ana", "1"}, std::nullopt, "111")));
        QVERIFY(Saved(db.UpdateContact(a, {"Ana", "111"}, "Anna", std::nullopt)));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Anna", "111"}}));
    } else if (check == "writes matching no row are no error") {
        db.InsertContact("Ana", "1");
        // The only row has id 1, so 0 and 100 match nothing. A delete then simply returns, while
        // an edit reports that its row is gone; an exception from either would fail the test.
        db.DeleteContact(ContactId::Integer(0));
        QCOMPARE(int(db.UpdateContact(ContactId::Integer(100), {"", ""}, "Nobody", "0").outcome),
                 int(EditResult::Outcome::DeletedMeanwhile));
        db.DeleteContact(ContactId::Integer(100));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Ana", "1"}}));
    } else if (check == "delete all empties the table") {
        for (int i = 0; i < 5; ++i)
            db.InsertContact("name " + std::to_string(i), std::to_string(i));
        db.DeleteAllContacts();
        QCOMPARE(AllContacts(db), std::vector<ContactRow>{});
        QCOMPARE(fromElsewhere(), std::vector<ContactRow>{});
    } else if (check == "an edit is saved only over the version shown") {
        const ContactId a = db.InsertContact("Ana", "1");
        const std::unique_ptr<ContactStore> other = p->again();
        QVERIFY(Saved(other->UpdateContact(a, {"Ana", "1"}, "Anita", std::nullopt)));
        // The row now holds Anita, but this edit still names Ana as the version shown. It must be
        // refused, and the result must carry the stored text, which a second attempt can then use
        // as its starting version.
        const EditResult late = db.UpdateContact(a, {"Ana", "1"}, "Ann", std::nullopt);
        QCOMPARE(int(late.outcome), int(EditResult::Outcome::ChangedMeanwhile));
        QCOMPARE(late.now, (StoredText{"Anita", "1"}));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Anita", "1"}}));
        // Over the version it was told of, it is saved.
        QVERIFY(Saved(db.UpdateContact(a, late.now, "Ann", "2")));
        QCOMPARE(fromElsewhere(), (std::vector<ContactRow>{{"1", "Ann", "2"}}));
        other->DeleteContact(a);
        // A row that is gone is told apart from one that was changed, and the edit must not bring
        // the contact back: the table stays empty.
        QCOMPARE(int(db.UpdateContact(a, {"Ann", "2"}, "Ann", "3").outcome),
                 int(EditResult::Outcome::DeletedMeanwhile));
        QCOMPARE(fromElsewhere(), std::vector<ContactRow>{});
    } else if (check == "changes elsewhere are told, own ones are not") {
        // The first read gives the store a state to measure later changes against. The insert and
        // the edit that follow are its own and must not count.
        AllContacts(db);
        QVERIFY(db.WatchesChanges());
        QVERIFY(!db.ChangedElsewhere());
        const ContactId own = db.InsertContact("Own", "1");
        QVERIFY(Saved(db.UpdateContact(own, {"Own", "1"}, "Own one", std::nullopt)));
        QVERIFY(!db.ChangedElsewhere());
        p->again()->InsertContact("Other", "2");
        QTRY_VERIFY(db.ChangedElsewhere()); // a server's notice comes when it comes
        // Reading takes in the other store's contact, which is what ends the changed state.
        AllContacts(db);
        QVERIFY(!db.ChangedElsewhere());
    } else {
        QFAIL("no such check");
    }
}

// A server store that may have missed a change says "changed": without the
// change trigger it cannot know, and a connection cut may have lost
// notifications; with the trigger it makes the connection again by itself,
// without waiting, and says "changed" once it is back.
void TestDatabase::serverTellsNoChangeOnlyWhileListening_data()
{
    QTest::addColumn<QString>("sql"); // run elsewhere after the store's first read
    // The test tells its two cases apart by the first word of this statement, DROP.
    QTest::newRow("no change trigger") << "DROP TRIGGER tblcontacts_changed ON tblContacts";
    // The statement leaves out its own session, which would otherwise cut itself off. The database
    // name in it has to be the one the test creates.
    QTest::newRow("connection cut") << "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                       "WHERE datname = 'morlidan_watch' AND pid <> pg_backend_pid()";
}

void TestDatabase::serverTellsNoChangeOnlyWhileListening()
{
    QFETCH(QString, sql);
    const std::optional<TestServer> server = TestServer::Shared();
    if (!server)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    const std::string connection = server->freshDatabase("morlidan_watch");
    // The cases differ in timing: the trigger is dropped before the store connects, so the store
    // never has it, while the connection is cut only after a first read has shown that the store
    // was listening.
    const bool noTrigger = sql.startsWith("DROP");
    if (noTrigger)
        server->execute("morlidan_watch", sql.toStdString());
    ServerContacts db(connection);
    AllContacts(db);
    if (!noTrigger) {
        QVERIFY(!db.ChangedElsewhere());
        server->execute("morlidan_watch", sql.toStdString());
        QTRY_VERIFY(db.ChangedElsewhere()); // the cut is seen once the server says so, and mended
        QVERIFY(db.isOpen());
    }
    // Without the trigger the store does not claim to watch. After a cut it watches again, yet
    // still says "changed", because a notice may have been lost and only a new read can settle
    // that.
    QCOMPARE(db.WatchesChanges(), !noTrigger);
    QVERIFY(db.ChangedElsewhere());
    ServerContacts(connection).InsertContact("Other", "1");
    // The database started empty, so the single row is the one just inserted by the temporary
    // store.
    QCOMPARE(AllContacts(db).size(), size_t(1)); // read again, on a new connection where it was cut
    QCOMPARE(db.WatchesChanges(), !noTrigger);
    // Right after a read the watching store can say "not changed"; the one without the trigger
    // goes on saying "changed", read or not.
    QCOMPARE(db.ChangedElsewhere(), noTrigger);
}

// Tables made by hand: an id that several rows share, or none, names no
// single contact; an edit or delete aimed at it changes nothing at all.
void TestDatabase::serverRefusesIdsThatNameNoSingleContact_data()
{
    QTest::addColumn<QString>("idType");  // of the hand-made IDNo column
    QTest::addColumn<QString>("rows");    // VALUES of the table
    QTest::addColumn<int>("row");         // the row acted on, as read
    QTest::addColumn<QString>("command"); // edit or delete
    QTest::addColumn<QString>("state");   // the SQLSTATE refused with
    // Both rows with id 5 come before id 6, so row 0 and row 1 each name the shared id, whichever
    // of the two comes first.
    const QString twins = "(5, 'A', '1'), (5, 'B', '2'), (6, 'C', '3')";
    // Here the text does not tell the two rows apart either, so matching an edit on both id and
    // old text would still hit two rows.
    const QString twinsAlike = "(5, 'A', '1'), (5, 'A', '1'), (6, 'C', '3')";
    const QString nulls = "(NULL, 'Nobody', '1'), (1, 'One', '2')";
    // 21000 is the standard's class for a wrong number of rows, and 22004 the one for a Null where
    // none is allowed.
    QTest::newRow("shared id, edit") << "bigint" << twins << 1 << "edit"
                                     << "21000";
    QTest::newRow("shared id and text, edit") << "bigint" << twinsAlike << 0 << "edit"
                                              << "21000";
    QTest::newRow("shared id, delete") << "bigint" << twins << 0 << "delete"
                                       << "21000";
    // IDNo order puts the Null last.
    QTest::newRow("Null bigint id, edit") << "bigint" << nulls << 1 << "edit"
                                          << "22004";
    QTest::newRow("Null bigint id, delete") << "bigint" << nulls << 1 << "delete"
                                            << "22004";
    // With a text column PostgreSQL turns the integers of VALUES into text on insert, so the same
    // rows serve to check ids that are not numbers.
    QTest::newRow("Null text id, edit") << "text" << nulls << 1 << "edit"
                                        << "22004";
    QTest::newRow("shared text id, delete") << "text" << twins << 1 << "delete"
                                            << "21000";
}

void TestDatabase::serverRefusesIdsThatNameNoSingleContact()
{
    QFETCH(QString, idType);
    QFETCH(QString, rows);
    QFETCH(int, row);
    QFETCH(QString, command);
    QFETCH(QString, state);
    const std::optional<TestServer> server = TestServer::Shared();
    if (!server)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    const std::string connection = server->freshDatabase("morlidan_handmade");
    // The new table has no key, identity or NOT NULL on IDNo, which is what lets it take shared
    // and Null ids.
    server->execute("morlidan_handmade",
                    "DROP TABLE tblContacts; CREATE TABLE tblContacts (IDNo " + idType.toStdString()
                        + ", ConName text, ContactNo text); "
                          "INSERT INTO tblContacts VALUES "
                        + rows.toStdString());
    ServerContacts db(connection);
    ContactId id;
    int at = 0;
    std::vector<ContactRow> before;
    // The row's texts arrive as views and are copied into strings before they are kept. The id is
    // built from both kind and text, exactly as read, so the command is aimed the way a list would
    // aim it.
    db.ReadAllContacts([&](const ContactRowView& r) {
        if (at++ == row)
            id = {r.IDNoKind, std::string(r.IDNo)};
        before.push_back({std::string(r.IDNo), std::string(r.ConName), std::string(r.ContactNo)});
    });
    try {
        // The edit passes the row's text as it was just read, so the refusal can only come from
        // the id and not from an outdated version.
        if (command == "edit")
            db.UpdateContact(id, {before[size_t(row)].ConName, before[size_t(row)].ContactNo}, "Changed", "0");
        else
            db.DeleteContact(id);
        QFAIL("the command was not refused");
    } catch (const DatabaseError& error) {
        // Both parts matter: the state tells the caller which rule was broken, and the text must
        // tell the user that nothing was changed. The read after the block then shows that this is
        // true.
        QCOMPARE(QString::fromStdString(error.number()), state);
        QVERIFY2(std::string(error.what()).find("nothing was changed") != std::string::npos, error.what());
    }
    QCOMPARE(AllContacts(db), before);
}

// The server's list arrives row by row: every row once, in IDNo order,
// and the connection is ready for the next command afterwards.
void TestDatabase::serverListComesWholeRowByRow()
{
    const std::optional<TestServer> server = TestServer::Shared();
    if (!server)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    const std::string connection = server->freshDatabase("morlidan_pieces");
    // The table is fresh, so the ids run from 1 to 20000 along with g: the row at index 0 is 1,
    // n1, 1.
    server->execute("morlidan_pieces",
                    "INSERT INTO tblContacts (ConName, ContactNo) "
                    "SELECT 'n' || g, g::text FROM generate_series(1, 20000) g");
    ServerContacts store(connection);
    const std::vector<ContactRow> rows = AllContacts(store);
    QCOMPARE(rows.size(), std::size_t(20000));
    // Index 1 must hold id 2. Ordered as text, 10 would come before 2, so this also shows that the
    // ids are sorted as numbers. The first row that differs ends the test and is named in the
    // message.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] != ContactRow{std::to_string(i + 1), "n" + std::to_string(i + 1), std::to_string(i + 1)})
            QFAIL(("row " + std::to_string(i) + " is " + rows[i].IDNo + "|" + rows[i].ConName).c_str());
    store.InsertContact("Ana", "1"); // the connection is left ready for the next command
    QCOMPARE(AllContacts(store).back().ConName, std::string("Ana"));
}

namespace {
// The rows a list holds once it has taken change, from the rows it held.
std::vector<ContactRow> Followed(std::vector<ContactRow> rows, const ContactStore::RowChange& change)
{
    using Kind = ContactStore::RowChange::Kind;
    // Rows are found by their id's text. A replaced or removed row that is not in the list changes
    // nothing, and an added one goes to the end, which matches a fresh read only if its id is the
    // largest.
    const auto at = std::find_if(rows.begin(), rows.end(),
                                 [&change](const ContactRow& row) { return row.IDNo == change.id.value; });
    if (change.kind == Kind::Appended)
        rows.push_back({change.id.value, change.name, change.number});
    else if (change.kind == Kind::Replaced && at != rows.end())
        *at = {change.id.value, change.name, change.number};
    else if (change.kind == Kind::Removed && at != rows.end())
        rows.erase(at);
    else if (change.kind == Kind::Cleared)
        rows.clear();
    return rows;
}
} // namespace

// The server's own write is described only where a list can take it exactly
// as a read would then give the rows; on any table whose rows may change
// otherwise, or in another order, and after a write that failed, it is not.
void TestDatabase::serverDescribesOnlyWritesItCanForesee_data()
{
    QTest::addColumn<QString>("setup"); // SQL after Ana (1, 111) and Ben (2, 222); $TRIGGER: the change trigger
    QTest::addColumn<QString>("write"); // the store's write(s)
    QTest::addColumn<bool>("described");
    // On the untouched table each of the four writes can be followed, so these rows guard against
    // a store that plays safe by describing nothing.
    for (const char* write : {"add", "edit", "delete", "clear"})
        QTest::newRow(qPrintable(QString("the program's own table, ") + write)) << "" << write << true;
    // The char types fill up with blanks: Cora comes back as ten characters and 333 as six. The
    // described change has to carry the stored text and not the text passed in.
    const QString padded = "ALTER TABLE tblContacts ALTER COLUMN ConName TYPE char(10), "
                           "ALTER COLUMN ContactNo TYPE char(6)";
    QTest::newRow("texts the server pads, add") << padded << "add" << true;
    QTest::newRow("texts the server pads, edit") << padded << "edit" << true;
    // The clause permits an explicit id even in an identity column that always generates its own.
    // It does not move the sequence, so the next add gets 3, which a read puts before 100;
    // appending it to the list would be wrong. An edit of id 1 stays in its place and can be
    // followed.
    const QString larger = "INSERT INTO tblContacts (IDNo, ConName, ContactNo) OVERRIDING SYSTEM VALUE "
                           "VALUES (100, 'Zed', '999')";
    QTest::newRow("a larger id stored by another program, add") << larger << "add" << false;
    QTest::newRow("a larger id stored by another program, edit") << larger << "edit" << true;
    // After Ana is deleted the trigger turns Ben's 222 into 222+, so a list that only removed Ana
    // would differ from the table. The quotes are doubled because the function body is itself a
    // quoted string.
    QTest::newRow("a trigger of someone else's, delete")
        << "CREATE OR REPLACE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN UPDATE tblContacts "
           "SET ContactNo = ContactNo || ''+'' WHERE IDNo = (SELECT min(IDNo) FROM tblContacts); RETURN NULL; END'; "
           "CREATE TRIGGER touch AFTER DELETE ON tblContacts FOR EACH STATEMENT EXECUTE FUNCTION touch()"
        << "delete" << false;
    // The trigger keeps its name and still notifies, but its function now deletes Ben when Cora is
    // added. The depth test stops it from repeating itself, since its own delete fires the same
    // trigger again at depth 2.
    QTest::newRow("the change trigger's function made to delete, add")
        << "CREATE OR REPLACE FUNCTION tblcontacts_changed() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN "
           "PERFORM pg_notify(''tblcontacts_changed'', ''''); IF pg_trigger_depth() < 2 THEN "
           "DELETE FROM tblContacts WHERE ConName = ''Ben''; END IF; RETURN NULL; END'"
        << "add" << false;
    // Run before each row, the function keeps every row from being deleted.
    QTest::newRow("the change trigger run before each row, clear")
        << "DROP TRIGGER tblcontacts_changed ON tblContacts; CREATE TRIGGER tblcontacts_changed BEFORE DELETE ON "
           "tblContacts FOR EACH ROW EXECUTE FUNCTION tblcontacts_changed()"
        << "clear" << false;
    // The rule adds a row "Ana (deleted)" while Ana's row goes, so the table gains a contact the
    // delete itself says nothing about.
    QTest::newRow("a rule, delete") << "CREATE RULE kept AS ON DELETE TO tblContacts DO ALSO INSERT INTO "
                                       "tblContacts (ConName, ContactNo) VALUES (OLD.ConName || ' (deleted)', "
                                       "OLD.ContactNo)"
                                    << "delete" << false;
    // Ben's row refers to Ana's, so deleting Ana takes Ben along: one row is named by the delete,
    // and two disappear.
    QTest::newRow("a foreign key onto itself, delete")
        << "ALTER TABLE tblContacts ADD COLUMN Boss bigint REFERENCES tblContacts ON DELETE CASCADE; "
           "UPDATE tblContacts SET Boss = 1 WHERE IDNo = 2"
        << "delete" << false;
    // Cora's number is 333, exactly what the view leaves out. Her row is stored in tblStore but
    // never read back, so a list that appended her would show a contact too many.
    QTest::newRow("a view that hides some rows, add")
        << "ALTER TABLE tblContacts RENAME TO tblStore; CREATE VIEW tblContacts AS SELECT * FROM tblStore "
           "WHERE ContactNo <> '333'; CREATE TRIGGER tblcontacts_changed AFTER INSERT OR UPDATE OR DELETE ON "
           "tblContacts FOR EACH STATEMENT EXECUTE FUNCTION tblcontacts_changed()"
        << "add" << false;
    // Without a primary key another row may come to hold the same id. Dropping the table also
    // dropped its trigger, so it is made again to leave the missing key as the difference that
    // counts.
    QTest::newRow("an IDNo that rows may share, add")
        << "DROP TABLE tblContacts; CREATE TABLE tblContacts (IDNo bigint GENERATED BY DEFAULT AS IDENTITY, "
           "ConName text, ContactNo text); $TRIGGER; INSERT INTO tblContacts (ConName, ContactNo) "
           "VALUES ('Ana', '111'), ('Ben', '222')"
        << "add" << false;
    // The first edit can be described, the second stores nothing. What was said of the first must
    // not be left standing as the description of the last write.
    QTest::newRow("an edit, then one over a version changed meanwhile") << ""
                                                                        << "edit, stale edit" << false;
    QTest::newRow("an edit, then a refused add") << ""
                                                 << "edit, refused add" << false;
}

void TestDatabase::serverDescribesOnlyWritesItCanForesee()
{
    QFETCH(QString, setup);
    QFETCH(QString, write);
    QFETCH(bool, described);
    const std::optional<TestServer> server = TestServer::Shared();
    if (!server)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    const std::string database = "morlidan_foresee";
    // These go before the fresh database is asked for, and each in its own try so that one missing
    // object does not stop the rest. The view is dropped before tblStore because PostgreSQL
    // refuses to drop a table a view depends on; CASCADE takes the trigger along with its
    // function.
    for (const char* leftOver : {"DROP VIEW tblContacts", "DROP TABLE tblStore", "DROP FUNCTION touch() CASCADE"})
        try {
            server->execute(database, leftOver);
        } catch (const std::runtime_error&) {
            // not there: a fresh database, or an earlier row without it
        }
    const std::string connection = server->freshDatabase(database);
    // On the fresh table these two get ids 1 and 2, which the setups and the edits below count on.
    server->execute(database, "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '111'), ('Ben', '222')");
    if (!setup.isEmpty())
        server->execute(database, setup.replace("$TRIGGER", ServerContacts::kChangeTriggerSql).toStdString());
    // Made only after the setup has run, so the store meets the table in its altered form.
    ServerContacts db(connection);
    const std::vector<ContactRow> before = AllContacts(db);
    const ContactId ana = ContactId::Integer(1);
    if (write == "add") {
        db.InsertContact("Cora", "333");
    } else if (write == "edit") {
        // The old text is taken from the read and not written out as Ana and 111, because padded
        // columns give it back with trailing blanks and the edit must name it as read.
        QVERIFY(Saved(db.UpdateContact(ana, {before[0].ConName, before[0].ContactNo}, "Anita", "1111")));
    } else if (write == "delete") {
        db.DeleteContact(ana);
    } else if (write == "clear") {
        db.DeleteAllContacts();
    } else {
        // Both two-step cases begin with an edit that is described, so that there is something for
        // the failing second step to take back.
        QVERIFY(Saved(db.UpdateContact(ana, {"Ana", "111"}, "Ann", std::nullopt)));
        QVERIFY(db.LastWrite().kind == ContactStore::RowChange::Kind::Replaced);
        // The row now holds Ann, so naming Ana makes the second edit outdated. The refused add
        // instead carries a zero byte, which PostgreSQL text cannot hold; the length 5 is given
        // because the string would otherwise end before that byte.
        if (write == "edit, stale edit")
            QCOMPARE(int(db.UpdateContact(ana, {"Ana", "111"}, "Anna", std::nullopt).outcome),
                     int(EditResult::Outcome::ChangedMeanwhile));
        else
            QVERIFY_THROWS_EXCEPTION(DatabaseError, db.InsertContact(std::string("Cora\0", 5), "333"));
    }
    const ContactStore::RowChange change = db.LastWrite();
    QCOMPARE(change.kind != ContactStore::RowChange::Kind::Unknown, described);
    // A description counts only if applying it to the rows read earlier gives exactly what a
    // separate store reads now, order included.
    if (described)
        QCOMPARE(Followed(before, change), OnServerNow(connection));
}

// A Save that met a connection made again (closed while idle, or its
// answer lost on the way) is not described, and the store says the table
// may have changed: the list is read again. Read again, it follows again.
void TestDatabase::serverOwnWriteAcrossANewConnectionIsNotDescribed_data()
{
    // Either "close" or the word of the statement whose answer is to be lost.
    QTest::addColumn<QString>("trouble");
    QTest::newRow("closed while idle") << "close";
    QTest::newRow("the answer to the insert lost") << "INSERT";
    QTest::newRow("the answer to the commit lost") << "COMMIT";
}

void TestDatabase::serverOwnWriteAcrossANewConnectionIsNotDescribed()
{
    QFETCH(QString, trouble);
    using Kind = ContactStore::RowChange::Kind;
    const std::optional<TestServer> server = TestServer::Shared();
    if (!server)
        QSKIP("no test server (MORLIDAN_TEST_SERVER): run the suite with ctest");
    server->freshDatabase("morlidan_anew");
    // The store talks to the server through this proxy, so its connection can be broken while the
    // server and the checks made directly on it carry on.
    TcpProxy proxy(server->port());
    // Built by hand to lead to the proxy's port. Encryption is off so that the statements pass
    // through as plain text, in which INSERT or COMMIT can be recognised.
    ServerContacts db("host=127.0.0.1 port=" + std::to_string(proxy.port())
                      + " user=postgres sslmode=disable dbname=morlidan_anew");
    AllContacts(db);
    // A first add over the unbroken connection is described, so Unknown further down is the effect
    // of the break and not how this store behaves at all times.
    db.InsertContact("Ana", "1");
    QVERIFY(db.LastWrite().kind == Kind::Appended);
    QVERIFY(!db.ChangedElsewhere());

    if (trouble == "close")
        proxy.closeAll();
    else
        proxy.cutAnswerAfter(trouble.toStdString());
    // Saved again until it is done, as the user would.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Which attempt succeeds depends on the trouble, so up to three are made. One that raises
        // must already have dropped the description of Ana's insert.
        try {
            db.InsertContact("Dina", "2");
            break;
        } catch (const DatabaseError&) {
            QVERIFY(db.LastWrite().kind == Kind::Unknown);
        }
    }
    QVERIFY(db.LastWrite().kind == Kind::Unknown);
    QVERIFY(db.ChangedElsewhere());
    // Asked of the server directly. Dina must be there exactly once: when only the answer to the
    // commit was lost she is already stored, and saving again must not add a second row.
    QCOMPARE(server->value("morlidan_anew", "SELECT string_agg(ConName, ',' ORDER BY IDNo) FROM tblContacts"),
             std::string("Ana,Dina"));

    // A new read settles what the break left open; from here on the store's own adds are described
    // again.
    AllContacts(db);
    QVERIFY(!db.ChangedElsewhere());
    db.InsertContact("Eve", "3");
    QVERIFY(db.LastWrite().kind == Kind::Appended);
    QVERIFY(!db.ChangedElsewhere());
}

void TestDatabase::connectWarnsAndLeavesFilesAlone_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("databaseContent"); // "-" for no file
    const QByteArray settings = "[DB_SETTINGS]\nDBNAME=contacts.db\n";
    QTest::newRow("missing file") << settings << QByteArray("-");
    // SQLite itself takes an empty file for a new, empty database, so it would open without
    // complaint; the connect has to turn it down all the same.
    QTest::newRow("0-byte file") << settings << QByteArray("");
    QTest::newRow("text file") << settings << QByteArray("Name,Number\nAna,1\n");
    QTest::newRow("garbage") << settings << QByteArray(70000, '\x9c');
    // The start of this file is a genuine SQLite header, so looking at the first bytes alone would
    // let it through.
    QTest::newRow("truncated") << settings << TruncatedContactFile();
    QTest::newRow("no settings file") << QByteArray("-") << QByteArray("-");
    QTest::newRow("empty settings") << QByteArray("") << QByteArray("-");
    // The length is given because the data starts with a zero byte, which would otherwise end it
    // at once. The literal is split after \x01 because the letters D and B are hex digits and
    // would be read as part of that escape.
    QTest::newRow("binary settings") << QByteArray("\x00\xff\xfe"
                                                   "[\x01"
                                                   "DB",
                                                   7)
                                     << QByteArray("-");
    // The type is put on the first factor so that the whole product, 10,485,760, is worked out as
    // a qsizetype.
    QTest::newRow("10 MB settings") << QByteArray(qsizetype{10} * 1024 * 1024, 'a') << QByteArray("-");
}

void TestDatabase::connectWarnsAndLeavesFilesAlone()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, databaseContent);
    ProgramFolder folder;
    // "-" means no file at all, while an empty array writes a file of 0 bytes; the two are
    // separate cases.
    if (settings != "-")
        folder.writeSettings(settings.toStdString());
    if (databaseContent != "-")
        folder.writeFile("contacts.db", databaseContent.toStdString());

    ScriptedMessages messages;
    const std::unique_ptr<ContactStore> store = ConnectDatabase();
    ContactStore& db = *store;
    // A failed connect still gives a store object, only one that is not open, so callers can use
    // it without a null check. Comparing the whole list of messages also rules out a second
    // warning.
    QVERIFY(!db.isOpen());
    QCOMPARE(messages.shown, std::vector<RecordedMessage>{kConnectionWarning});

    // Nothing was created or changed: not the data file, not the settings.
    QCOMPARE(std::filesystem::exists(folder.file("contacts.db")), databaseContent != "-");
    // Compared byte for byte, so even a header written while the file was being tried would show.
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
        // Made with SQLite directly, because the file has to be a sound database that lacks
        // tblContacts.
        sqlite3* handle = nullptr;
        QCOMPARE(sqlite3_open(folder.file("other.db").c_str(), &handle), SQLITE_OK);
        QCOMPARE(sqlite3_exec(handle, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }
    const std::unique_ptr<ContactStore> store = ConnectDatabase();
    ContactStore& db = *store;
    // The connect succeeds: the missing table comes to light only with the first statement that
    // needs it.
    QVERIFY(db.isOpen());
    try {
        AllContacts(db);
        QFAIL("reading a file without tblContacts did not fail");
    } catch (const DatabaseError& error) {
        // SQLITE_ERROR is SQLite's general code and covers many mistakes, so the text is checked
        // as well to see that it names the table.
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
        // The inner block sets how long the lock is held; it has to be gone before the rows are
        // read and the second insert is tried.
        WriteLock lock(folder.file("contacts.db"));
        try {
            db.InsertContact("Ben", "2");
            QFAIL("a write through a held lock succeeded");
        } catch (const DatabaseError& error) {
            QCOMPARE(error.code(), SQLITE_BUSY);
        }
    }
    // Read apart from the store that failed, to show that the refused insert left nothing behind
    // in the file.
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
    QTest::newRow("plain") << "/home/ana/morlidan"
                           << "my contacts.db"
                           << "/home/ana/morlidan/my contacts.db";
    QTest::newRow("sub-folder in the name") << "/opt/m"
                                            << "data\\contacts.db"
                                            << "/opt/m/data/contacts.db";
    // On Unix a backslash is an ordinary character in a folder's name, so the folder is kept as it
    // is, while in the name from the settings it separates folders.
    QTest::newRow("backslash in the folder") << "/home/a\\b"
                                             << "contacts.db"
                                             << "/home/a\\b/contacts.db";
    QTest::newRow("absolute name") << "/opt/m"
                                   << "/srv/contacts/list.db"
                                   << "/srv/contacts/list.db";
    // The backslashes have to be turned before the name is tested for being absolute: \srv\list.db
    // becomes /srv/list.db and the program folder drops out.
    QTest::newRow("absolute name, backslashes") << "/opt/m"
                                                << "\\srv\\list.db"
                                                << "/srv/list.db";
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
    // One folder with a four-character-or-shorter name on disk, not a folder b inside a; the next
    // lines create that nested pair too, with a contact file of its own. A path split at the
    // backslash would then open a real but wrong file, which the two row counts at the end tell
    // apart.
    const auto folder = scratch.path() / "a\\b";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(scratch.path() / "a" / "b");
    // Must come before the connect, which looks for the settings in the folder set here.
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

// Where the settings are read from (beside the program, or the file named on
// the command line) and where the contact file they name is. "@" stands for
// a scratch folder; the settings file is written at "settings" unless it is "-".
void TestDatabase::opensTheFileTheSettingsFileNames_data()
{
    QTest::addColumn<QString>("settingsFile"); // empty: beside the program
    QTest::addColumn<QString>("dbname");
    QTest::addColumn<QString>("opened"); // or the start of the error
    QTest::newRow("beside the program") << ""
                                        << "contacts.db"
                                        << "@/program/contacts.db";
    QTest::newRow("beside the program, absolute DBNAME") << ""
                                                         << "@/data/list.db"
                                                         << "@/data/list.db";
    QTest::newRow("named file") << "@/conf/AppConfig.ini"
                                << "sub\\list.db"
                                << "@/conf/sub/list.db";
    QTest::newRow("named file, absolute DBNAME") << "@/conf/my.ini"
                                                 << "@/data/list.db"
                                                 << "@/data/list.db";
    // No settings file is written for this row, and the third column holds the text of the
    // expected error in place of a path.
    QTest::newRow("named file missing") << "@/conf/gone.ini"
                                        << "-"
                                        << "error: the settings file @/conf/gone.ini is missing";
}

void TestDatabase::opensTheFileTheSettingsFileNames()
{
    QFETCH(QString, settingsFile);
    QFETCH(QString, dbname);
    QFETCH(QString, opened);
    ProgramFolder scratch;
    const QString root = QString::fromStdString(scratch.path().string());
    // Works on a copy of the text because QString's replace changes the string it is called on.
    // Texts without "@" pass through unchanged, so relative names stay relative.
    const auto path = [&root](const QString& text) {
        return std::filesystem::path(QString(text).replace("@", root).toStdString());
    };
    for (const char* folder : {"program", "conf/sub", "data"})
        std::filesystem::create_directories(scratch.file(folder));
    OverrideProgramDirectory(scratch.file("program"));
    UseSettingsFile(settingsFile.isEmpty() ? std::filesystem::path() : path(settingsFile));
    // The choice of settings file outlasts this function. Resetting it in a destructor also covers
    // the early returns hidden in QCOMPARE, QVERIFY and QFAIL, so a later test does not read this
    // row's file.
    struct Restore {
        ~Restore() { UseSettingsFile({}); }
    } restore;
    // The place is asked for only after it has been chosen above, so the file is written just
    // where the connect will look.
    if (dbname != "-")
        std::ofstream(SettingsFile()) << "[DB_SETTINGS]\nDBNAME=" << path(dbname).string() << "\n";
    // All three possible targets exist in each row. A wrongly resolved path would therefore open
    // without a warning and is caught by comparing the location.
    for (const auto& file : {"program/contacts.db", "data/list.db", "conf/sub/list.db"})
        QCOMPARE(CreateContactDatabase(scratch.file(file)), std::string());
    ScriptedMessages messages;
    const std::unique_ptr<ContactStore> store = ConnectDatabase();
    if (opened.startsWith("error: ")) {
        QVERIFY(!store->isOpen());
        try {
            // A command on the unopened store must raise and give the reason the connect failed.
            // The expected text is what follows "error: ", seven characters, with the scratch
            // folder put in for "@".
            store->DeleteAllContacts();
            QFAIL("an unopened store wrote");
        } catch (const DatabaseError& error) {
            QCOMPARE(QString::fromStdString(error.what()), QString(opened.mid(7)).replace("@", root));
        }
        return;
    }
    QVERIFY(messages.shown.empty());
    QCOMPARE(store->location(), path(opened).string());
    store->InsertContact("Ana", "1");
    QCOMPARE(AllContactsIn(path(opened)).size(), size_t(1));
}

// Only another connection's commit counts as a change made elsewhere; the
// store's own writes do not, and neither does a read that saw the change.
void TestDatabase::fileTellsChangesMadeElsewhere()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    const std::string path = folder.file("contacts.db").string();
    // The first store is the one being asked; the second plays another program on the same file.
    ContactDatabase store, other;
    store.openFile(path);
    other.openFile(path);
    other.InsertContact("Ana", "1");
    // The rows are thrown away; what counts is that the store has read the table and takes that
    // state as known.
    auto readAll = [&store] { store.ReadAllContacts([](const ContactRowView&) {}); };
    using Kind = ContactStore::RowChange::Kind;

    QVERIFY(store.ChangedElsewhere()); // never read
    readAll();
    QVERIFY(!store.ChangedElsewhere());
    // Three kinds of own write follow one read, the last on Ana's row, which the other store had
    // added. None may count as foreign, and the last one, the delete, is what LastWrite then
    // tells.
    const ContactId ben = store.InsertContact("Ben", "2");
    QVERIFY(store.UpdateContact(ben, {"Ben", "2"}, "Benito", std::nullopt).outcome == EditResult::Outcome::Saved);
    store.DeleteContact(ContactId::Integer(1));
    QVERIFY(!store.ChangedElsewhere());
    QVERIFY(store.LastWrite().kind == Kind::Removed);

    other.InsertContact("Cora", "3");
    QVERIFY(store.ChangedElsewhere());
    QVERIFY(store.ChangedElsewhere()); // asking again does not forget it
    readAll();
    QVERIFY(!store.ChangedElsewhere());
    // The new read already includes the earlier delete, so its description is dropped; a list
    // applying it again would be following an old change.
    QVERIFY(store.LastWrite().kind == Kind::Unknown);

    // A read of an empty table has a version too; another program's first
    // contact afterwards is a change.
    other.DeleteAllContacts();
    QVERIFY(store.ChangedElsewhere());
    readAll();
    QVERIFY(!store.ChangedElsewhere());
    other.InsertContact("Dina", "4");
    QVERIFY(store.ChangedElsewhere());
    readAll();
    QVERIFY(!store.ChangedElsewhere());

    // A program holding the file locked is in the middle of writing: the
    // store answers at once, and sees the change once it is committed.
    {
        Connection locker;
        locker.open(path);
        // The exclusive transaction keeps the file locked with Eli's row not yet committed. "Not
        // changed" is right at this moment, and the same question after the commit must get the
        // other answer.
        locker.execute("BEGIN EXCLUSIVE");
        locker.execute("INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Eli', '5')");
        QVERIFY(!store.ChangedElsewhere());
        locker.execute("COMMIT");
    }
    QVERIFY(store.ChangedElsewhere());
    readAll();

    // Another file put in its place is another table altogether.
    const std::string moved = folder.file("moved.db").string();
    // The copy holds the same contacts, so comparing contents would show no difference. The rename
    // puts a different file under the path while the store still has the old one open, and that
    // alone must count as a change.
    std::filesystem::copy_file(path, moved);
    std::filesystem::rename(moved, path);
    QVERIFY(store.ChangedElsewhere());
}

// Supplies a main with a core application only, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
