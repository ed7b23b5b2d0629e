// Bringing Access (.mdb) contact files over: every fixture comes out as its
// expected rows, the next id is the one the old file would have given, the
// source is never written, and a failure leaves no target behind.
#include "ContactDatabase.h"
#include "JetContacts.h"
#include "JetWriter.h"
#include "Migration.h"
#include "NewDatabase.h"
#include "ProfileReader.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Fixtures are read from here and never changed in place. The expected rows of NAME.mdb are in
// expected/NAME.tsv in the same folder, so shapes/memo-names.mdb is held against
// shapes/expected/memo-names.tsv.
const fs::path kFixtures = MORLIDAN_JET_FIXTURES;

// A text as the fixtures' own format writes it: a tab, CR, LF, backslash and
// U+0000 escaped.
void AppendTsvText(std::string& tsv, std::string_view text)
{
    // Going byte by byte is right for UTF-8, because the five escaped characters are ASCII and
    // those bytes never occur inside a longer character. Escaping the backslash keeps a text of \N
    // (written \\N) apart from the \N that stands for a Null.
    for (const char c : text) {
        switch (c) {
        case '\t':
            tsv += "\\t";
            break;
        case '\r':
            tsv += "\\r";
            break;
        case '\n':
            tsv += "\\n";
            break;
        case '\\':
            tsv += "\\\\";
            break;
        case '\0':
            tsv += "\\0";
            break;
        default:
            tsv += c;
        }
    }
}

// The rows of a contact file in the fixtures' own format: tab-separated,
// escaped as above, a Null as \N.
std::string RowsAsTsv(const fs::path& file)
{
    // The query asks for no order, so a comparison with this text checks the order in which SQLite
    // hands out the rows as well as their values. Ids are read as text too, which gives the same
    // decimal digits the expected files hold.
    Connection connection;
    connection.open(file.string());
    Statement rows(connection, "SELECT IDNo, ConName, ContactNo FROM tblContacts");
    std::string tsv;
    while (rows.step()) {
        for (int column = 0; column < 3; ++column) {
            if (column > 0)
                tsv += '\t';
            // The type has to be asked before the text: an empty text leaves nothing between its
            // tabs, while a Null becomes \N. A migration that turned one into the other would
            // otherwise go unnoticed.
            if (rows.columnType(column) == 5 /* Null */) {
                tsv += "\\N";
                continue;
            }
            AppendTsvText(tsv, rows.columnText(column));
        }
        tsv += '\n';
    }
    return tsv;
}

// The hash covers the content only. Taken before and after a run, two equal hashes show that the
// source's bytes are the same, though not that its times are.
QByteArray Checksum(const fs::path& file)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(ReadFile(file)), QCryptographicHash::Sha256);
}

// What one run of the tool gave: its exit code, or -1 if it crashed or a signal ended it, and its
// standard output followed by its standard error. The two streams are joined end to end, so the
// text does not show how their lines were interleaved.
struct Run {
    int status;
    QString output;
};

// Runs the tool with folder as its working directory, so plain names such as new.db are made and
// looked up there. The optional environment is a single NAME=VALUE, added to the variables this
// process has.
Run Migrate(const QStringList& arguments, const fs::path& folder, const QString& environment = {})
{
    QProcess tool;
    if (!environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        // Only the first = divides name from value; any later one stays in the value.
        // MDBICONV=ISO-8859-1 sets MDBICONV to ISO-8859-1.
        variables.insert(environment.section('=', 0, 0), environment.section('=', 1));
        tool.setProcessEnvironment(variables);
    }
    tool.setWorkingDirectory(QString::fromStdString(folder.string()));
    tool.start(QStringLiteral(MORLIDAN_MIGRATE), arguments);
    tool.waitForFinished(60000);
    // An exit code is never negative, so -1 cannot be mistaken for any of the statuses the tests
    // expect (0, 1 and 2).
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
}

// A copy of a fixture with bytes changed: "OFFSET=HEX" writes bytes there,
// "OFFSET~LENGTH" zeroes them, "cut=SIZE" cuts the file short.
std::string Damaged(const fs::path& fixture, const QString& changes)
{
    // The changes are separated by blanks and made from left to right on a copy in memory.
    // "81920~4096 cut=184420" zeroes the 4096 bytes from 81920 on and then keeps the first 184420.
    // Offsets are decimal and must lie within the bytes as they are by then: std::string::replace
    // throws beyond the end.
    std::string bytes = ReadFile(fixture);
    for (const QString& change : changes.split(' ', Qt::SkipEmptyParts)) {
        if (change.startsWith("cut=")) {
            // A size beyond the end would make the file longer, padded with zero bytes, so a cut
            // has to be smaller than the fixture.
            bytes.resize(change.mid(4).toULongLong());
        } else if (change.contains('~')) {
            const QStringList parts = change.split('~');
            bytes.replace(parts[0].toULongLong(), parts[1].toULongLong(), parts[1].toULongLong(), '\0');
        } else {
            const QStringList parts = change.split('=');
            const QByteArray value = QByteArray::fromHex(parts[1].toLatin1());
            // As many bytes go out as come in, so the offsets of later changes still hold. The hex
            // digits are in file order: 0900 stored where Jet keeps a 16-bit number reads as 9,
            // not as 2304.
            bytes.replace(parts[0].toULongLong(), std::size_t(value.size()), value.toStdString());
        }
    }
    return bytes;
}

QStringList Entries(const fs::path& folder)
{
    // Names starting with a dot are listed too, so the tool's hidden temporary files show up in
    // the comparisons. The iterator gives no fixed order, hence the sort; lists compared with this
    // one have to be in code order, dots before capitals before small letters.
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
}

namespace jw = jetwriter;

// mdb-export's reading of tblContacts, in the fixtures' format (it writes
// an empty text as a Null too, so the generated files hold none).
std::string ExportedRows(const fs::path& file)
{
    // Needs mdb-export on the PATH. The options ask for lines without header or quotes, tabs
    // between the fields, control characters escaped and \N for a Null, which makes the result
    // comparable byte for byte with RowsAsTsv() and ExpectedRows().
    QProcess exporter;
    exporter.start("mdb-export",
                   {"-H", "-Q", "-e", "-d", "\t", "-0", "\\N", QString::fromStdString(file.string()), "tblContacts"});
    exporter.waitForFinished(60000);
    return exporter.readAllStandardOutput().toStdString();
}

// A null pointer leaves the column out of the row altogether instead of storing a Null value.
// ExpectedRows() writes \N for a column left out just as for one of kind Null.
jw::Row Contact(std::int64_t id, const char* name, const char* number)
{
    jw::Row row{{"IDNo", jw::Value::Number(id)}};
    if (name)
        row["ConName"] = jw::Value::Text(name);
    if (number)
        row["ContactNo"] = jw::Value::Text(number);
    return row;
}

// The contacts of a generated file as the fixtures' expected rows.
std::string ExpectedRows(const jw::Database& database)
{
    std::string tsv;
    // Only the first table is read, so Generated() must put the contacts ahead of any other table.
    // The rows keep the order they were given to the writer and are not sorted by IDNo.
    for (const jw::Row& row : database.tables.front().rows) {
        tsv += std::to_string(row.at("IDNo").number);
        // Values under other names are passed over. In the column-deleted shapes that keeps the
        // Notes texts out of the expected rows, so the test fails if the tool brings any of them
        // over.
        for (const char* column : {"ConName", "ContactNo"}) {
            tsv += '\t';
            const auto value = row.find(column);
            if (value == row.end() || value->second.kind == jw::Value::Kind::Null) {
                tsv += "\\N";
                continue;
            }
            AppendTsvText(tsv, value->second.text);
        }
        tsv += '\n';
    }
    return tsv;
}

// Generated files of the shapes the tests name: "jet4", "jet3-cp1251",
// "jet4-column-deleted", ...
jw::Database Generated(const QString& shape)
{
    // The start of the name picks the format, with Jet 4 when nothing else fits, and the rest
    // picks the content. A name that no branch knows gets the plain contacts of the last branch,
    // so a misspelt shape does not fail here. The same name gives the same database each time, and
    // tests rely on that to build the expected rows a second time.
    jw::Database db;
    db.format = shape.startsWith("jet3") ? jw::Format::Jet3
        : shape.startsWith("ace")        ? jw::Format::Ace
                                         : jw::Format::Jet4;
    jw::Table contacts = jw::ContactsTable(db.format);
    auto& rows = contacts.rows;
    // This stands apart from the chain below, so a file with a password still gets the plain
    // contacts.
    if (shape.endsWith("-password"))
        db.password = "lihim";
    if (shape.endsWith("column-deleted")) {
        // As the format notes lay a deletion out: the rows keep the deleted
        // column's field and bit, the columns after it keep their numbers
        // (1 more than their plain numbers) and their places in the rows.
        const jw::Column id = contacts.columns[0];
        // Three columns are built from two: Notes is a copy of the name column put in its old
        // place, and the name and number columns move one up behind it, to numbers 2 and 3 and
        // varIndex 1 and 2.
        jw::Column notes = contacts.columns[1], name = contacts.columns[1], number = contacts.columns[2];
        notes.name = "Notes";
        name.number = 2;
        name.varIndex = 1;
        number.number = 3;
        number.varIndex = 2;
        // The plain number is the one a column would have without the deletion: Notes keeps its
        // own, the name goes from 2 to 1 and the number from 3 to 2.
        for (jw::Column* later : {&notes, &name, &number})
            later->plainNumber = later->number - (later == &notes ? 0 : 1);
        // The two lists differ on purpose: stored still has Notes in second place, as the rows are
        // laid out, while columns names only the three that are left.
        contacts.stored = {id, notes, name, number};
        contacts.columns = {id, name, number};
        rows = {Contact(1, "Ana Cruz", "555-0101"), Contact(2, "Ben Reyes", nullptr), Contact(3, nullptr, "555-0103"),
                Contact(4, "Dina Lim", "555-0104")};
        // Contacts 1 and 3 have a value in the deleted column, 2 and 4 have none, so both kinds of
        // row are tried. Contact 3 has no name: a reader that took the column by its place would
        // bring over "x" where a Null belongs.
        rows[0]["Notes"] = jw::Value::Text("called twice");
        rows[2]["Notes"] = jw::Value::Text("x");
    } else if (shape.startsWith("jet3-cp")) {
        // The seven characters "jet3-cp" are skipped, so "jet3-cp1251" gives 1251. The page must
        // have an entry in the map below: at() throws for any other, so a page added to the test's
        // list needs its three names here too.
        db.codePage = shape.mid(7).toInt();
        const std::map<int, std::vector<const char*>> names{
            {1250, {"Łukasz Żółć", "Jiří Dvořák", "Ştefan Ţurcanu"}},
            {1251, {"Иван Петров", "Олена Шевченко", "Ґанна Їжак"}},
            {1252, {"José Müller", "Œdipe Française", "Søren Ærø €"}},
            {1253, {"Γιώργος Παπαδόπουλος", "Ελένη Ζωή", "Άγγελος Ώρος"}},
            {874, {"สมชาย ใจดี", "มาลี", "ประยุทธ์"}},
            {932, {"山田 太郎", "すずき はなこ", "カタカナ ﾃｽﾄ"}},
            {936, {"王小明", "李华", "张伟"}},
            {949, {"김철수", "이영희", "박지성"}},
            {950, {"陳大文", "林美玲", "黃志明"}}};
        const auto& these = names.at(db.codePage);
        // The last number holds a tab, which has to come out escaped on both sides of the
        // comparison. The ids leave a gap at 3, so they differ from the row numbers.
        rows = {Contact(1, these[0], "+1 555 0101"), Contact(2, these[1], nullptr), Contact(4, these[2], "3\t4")};
    } else if (shape.contains("-memo")) {
        // Names as Memo: in the row, on a chain of long-value pages, on one page.
        contacts.columns[1].type = jw::kMemo;
        // The type and size change from those of a text column to those of a Memo; the column's
        // number and place stay as ContactsTable() made them.
        contacts.columns[1].size = 0;
        std::string longName;
        // Each round adds 26 characters. Jet 3 stops at 116 rounds with 3016 characters, Jet 4 at
        // 58 with 1508, which at two bytes a character is again 3016 bytes. Both formats thus get
        // a name of about the same size in the file.
        while (longName.size() < (db.format == jw::Format::Jet3 ? 3000 : 1500))
            longName += "Maria Clara de los Santos ";
        rows = {Contact(1, "Ana", "555-0101"), Contact(2, nullptr, "555-0102"), Contact(3, nullptr, "555-0103"),
                Contact(4, "Dina", nullptr)};
        // Contacts 2 and 3 were made without a name so that it can be put in here together with
        // the way it is to be stored.
        rows[1]["ConName"] = jw::Value::Text(longName, jw::Value::Memo::Chain, 600);
        rows[2]["ConName"] = jw::Value::Text("Carla Santos", jw::Value::Memo::OnePage);
        // A second table with a row of its own. It checks that its rows do not turn up among the
        // contacts, and its data page is the one GeneratedFile() leads a Memo chain into.
        jw::Table notes;
        notes.name = "tblNotes";
        notes.columns = {{"Id", jw::kLongInteger, 0, 0, 0, 0, 4}, {"Note", jw::kText, 1, 1, 0, 0, 100}};
        notes.rows = {{{"Id", jw::Value::Number(1)}, {"Note", jw::Value::Text("another table's row")}}};
        // The contacts go in first because ExpectedRows() and the code at the end of this function
        // take the front table for tblContacts. This pushes a copy, so the rows cleared below are
        // only those of the local table.
        db.tables.push_back(contacts);
        db.tables.push_back(notes);
        contacts.rows.clear();
    } else if (shape == "jet4-ids-far-apart-twice") {
        // The ids run from -2000000000 to 2000000000, a span of 4000000000 that a signed 32-bit
        // difference cannot hold. The 5 in the first and last rows must still be recognised as the
        // same id, with the other three in between.
        rows = {Contact(5, "Ana", "1"), Contact(-2000000000, "Ben", "2"), Contact(2000000000, "Cy", "3"),
                Contact(7, "Dee", "4"), Contact(5, "Eve", "5")};
    } else if (shape == "jet3-column-code-page") {
        // A Western database whose names column keeps Cyrillic.
        contacts.columns[1].codePage = 1251;
        rows = {Contact(1, "Иван Петров", "+7 495 1234567"), Contact(2, "Ольга", "8 800")};
    } else if (shape == "jet3-unknown-code-page") {
        // Only the database's page is an unknown one; the columns say 1252. The file is expected
        // to be refused all the same, with code page 1 named in the message.
        db.codePage = 1;
        for (jw::Column& column : contacts.columns)
            column.codePage = 1252;
        rows = {Contact(1, "Ana", "1")};
    } else {
        // Covers what a plain file may hold: letters beyond ASCII, quotes, a Null number, a line
        // break inside a value and a gap in the ids from 2 to 5. Jet 3 text is limited to a code
        // page, so its last contact gets a Western name in place of the Chinese one.
        rows = {Contact(1, "Ana Cruz", "555-0101"), Contact(2, "Ñoño Ü", "+63 2 8123"),
                Contact(5, "O'Brien \"Jo\"", nullptr),
                Contact(6, db.format == jw::Format::Jet3 ? "Zoë" : "李小龍", "a\r\nb")};
    }
    // The counter stands at the id of the last row, not of the highest, so a shape's rows should
    // end with the one that sets it. The Memo shapes have emptied rows by now, which is why the
    // empty case is tested before back(); their counter is set below on the table already in the
    // database.
    contacts.autoNumber = rows.empty() ? 0 : rows.back().at("IDNo").number;
    if (db.tables.empty())
        db.tables.push_back(contacts);
    else
        db.tables.front().autoNumber = db.tables.front().rows.back().at("IDNo").number;
    return db;
}

// Overwrites four bytes in place, lowest first, as Jet files keep their numbers: 0x80000001
// becomes 01 00 00 80. The four bytes must already be there, since nothing is appended.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * i) & 0xFF);
}

// A generated file, with the damage its shape names:
// "...-memo-foreign-page": the Memo chain of contact 2 runs on into tblNotes' data page;
// "...-memo-inline-short": the Memo of contact 1 says it is 2 bytes shorter than its field.
std::string GeneratedFile(const QString& shape)
{
    // The writer fills the layout with the offsets at which it put the Memo fields, their pieces
    // and each table's data pages. The damage can therefore be aimed after the file is written,
    // without fixed offsets that a change in the writer would shift.
    jw::Layout layout;
    std::string bytes = jw::Write(Generated(shape), &layout);
    // A piece starts with a pointer to the next one: the row in the lowest byte, the page in the
    // three above it. Shifting the page by 8 therefore points at row 0 of that page; page 0x21
    // would give 0x2100, stored as 00 21 00 00.
    if (shape.endsWith("-memo-foreign-page"))
        Put32(bytes, layout.memoPieces[1][0], layout.data.at("tblNotes").front() << 8);
    // "Ana" takes 3 bytes in Jet 3 and 6 in Jet 4, so the length becomes 1 or 4. The top bit,
    // which marks a Memo value held in the row itself, is kept set; without it the bytes would be
    // read as a pointer to another page.
    if (shape.endsWith("-memo-inline-short"))
        Put32(bytes, layout.memoFields[0], (shape.startsWith("jet3") ? 1 : 4) | 0x80000000u);
    return bytes;
}
} // namespace

namespace {
// Where the rows of tblContacts lie in contacts-2000.mdb and memo-names.mdb:
// its definition on page 24, its rows on page 27 (the first at 0xFC5, the
// second at 0xF86; in memo-names the long Memo's row at 0xFA4, its first
// piece at 0x5C of page 33).
constexpr qint64 kPage = 4096;
// As a byte offset this is 98304. The change "98394=03" in the first test's table is therefore
// byte 90 of this page.
constexpr qint64 kDefinition = 24 * kPage;
constexpr qint64 kRows = 27 * kPage;
// Rows fill a page from its end, so the first row is the highest: from 0xFC5 to the end of the
// page, 59 bytes. Its byte 58, the last, is its null mask.
constexpr qint64 kFirstRow = kRows + 0xFC5;
constexpr qint64 kSecondRow = kRows + 0xF86;
constexpr qint64 kMemoRow = kRows + 0xFA4;
// The first four bytes of the piece are its pointer to the next one, which is what the circle test
// overwrites.
constexpr qint64 kMemoPiece = 33 * kPage + 0x5C;

// Builds one change for Damaged(), with the offset in decimal as it is read there: At(kRows + 14,
// "c58f") is "110606=c58f". The hex bytes are in file order, so they spell the 16-bit number
// 0x8FC5.
QString At(qint64 offset, const char* hex)
{
    return QString("%1=%2").arg(offset).arg(hex);
}
} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data only fills
// the table for its namesake, which then runs once for each row. The class has no fields, so
// nothing is carried from one test to the next.
class TestMigrate : public QObject {
    Q_OBJECT
private slots:
    void fixturesComeOverExactly_data();
    void fixturesComeOverExactly();
    void generatedFilesComeOverAsMdbExportReadsThem_data();
    void generatedFilesComeOverAsMdbExportReadsThem();
    void damagedGeneratedFilesAreRefusedOrSalvaged_data();
    void damagedGeneratedFilesAreRefusedOrSalvaged();
    void aSourceCutShortWhileReadIsRefused();
    void aLockFileBesideTheSourceWarns();
    void generatedFilesAreRefused_data();
    void generatedFilesAreRefused();
    void failuresLeaveNoTarget_data();
    void failuresLeaveNoTarget();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void salvageBringsWhatCanBeRead();
    void salvageBringsTheRowsThatAreThere_data();
    void salvageBringsTheRowsThatAreThere();
    void permissionFailuresAreNamed_data();
    void permissionFailuresAreNamed();
    void messagesOnATerminalStartTheirLine();
    void killedMidwayLeavesNoTarget();
    void signalsLeaveNothingBehind_data();
    void signalsLeaveNothingBehind();
    void aKilledRunsFileIsRemovedByTheNext();
    void settingsStepChangesNothingOnFailure_data();
    void settingsStepChangesNothingOnFailure();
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
    // The id the tool must announce and the program must then give to its next contact. It comes
    // from the table's counter where IDNo is the AutoNumber column, so it can be higher than the
    // highest id plus one.
    QTest::addColumn<qint64>("nextId");
    QTest::addColumn<QString>("changes");     // made to a copy, as for Damaged()
    QTest::addColumn<QString>("environment"); // NAME=VALUE for the tool
    QTest::newRow("Access 2000") << "contacts-2000" << qint64(6) << ""
                                 << "";
    QTest::newRow("Access 2002-2003") << "contacts-2003" << qint64(6) << ""
                                      << "";
    QTest::newRow("odd values") << "contacts-odd" << qint64(6) << ""
                                << "";
    // The counter has moved past the deleted contact, so the next id is 4. The last row of this
    // table uses the same fixture with that column's AutoNumber flag gone, and there the answer is
    // 3.
    QTest::newRow("last contact deleted") << "contacts-last-deleted" << qint64(4) << ""
                                          << "";
    QTest::newRow("columns reordered") << "contacts-reordered" << qint64(3) << ""
                                       << "";
    QTest::newRow("empty table") << "contacts-empty" << qint64(1) << ""
                                 << "";
    QTest::newRow("20,000 contacts") << "contacts-20000" << qint64(20001) << ""
                                     << "";
    // Rows stored before a column was deleted or added, until Access compacts the file.
    QTest::newRow("a column deleted") << "shapes/column-deleted" << qint64(26) << ""
                                      << "";
    QTest::newRow("rows with a column more") << "shapes/stored-extra-column" << qint64(24) << ""
                                             << "";
    QTest::newRow("a column added") << "shapes/column-added" << qint64(10) << ""
                                    << "";
    QTest::newRow("names as Memo, in the row and on pages") << "shapes/memo-names" << qint64(3) << ""
                                                            << "";
    QTest::newRow("text decoded whatever MDBICONV says") << "shapes/memo-names" << qint64(3) << ""
                                                         << "MDBICONV=ISO-8859-1";
    // The first row's offset flagged as a row moved here from another page.
    QTest::newRow("a row moved from another page") << "contacts-2000" << qint64(6) << At(kRows + 14, "c58f") << "";
    // IDNo no longer the AutoNumber column: the table's counter is not its.
    QTest::newRow("IDNo not the AutoNumber") << "contacts-last-deleted" << qint64(3) << "98394=03"
                                             << "";
}

void TestMigrate::fixturesComeOverExactly()
{
    QFETCH(QString, fixture);
    QFETCH(qint64, nextId);
    QFETCH(QString, changes);
    QFETCH(QString, environment);
    ProgramFolder folder;
    fs::path source = kFixtures / (fixture.toStdString() + ".mdb");
    // Damage and flags are applied to a copy inside the test's folder, so the shared fixture stays
    // as it is. The copy then counts as one of the folder's entries, which is why it is added to
    // the expected list further down.
    if (!changes.isEmpty()) {
        folder.writeFile("changed.mdb", Damaged(source, changes));
        source = folder.file("changed.mdb");
    }
    // Taken after any change to the copy and before the tool runs, so that a difference later can
    // only come from the run.
    const QByteArray before = Checksum(source);
    const fs::path target = folder.file("new.db");

    const Run run = Migrate({QString::fromStdString(source.string()), "new.db"}, folder.path(), environment);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.output.contains(QString("to new.db; the next contact added gets IDNo %1").arg(nextId)),
             qPrintable(run.output));

    // The fixture's name may include a folder. For shapes/memo-names the parent is shapes and the
    // expected file lies under it; for contacts-2000 the parent is empty and drops out of the
    // path.
    const fs::path name = fixture.toStdString();
    QCOMPARE(RowsAsTsv(target),
             ReadFile(kFixtures / name.parent_path() / "expected" / (name.filename().string() + ".tsv")));
    QCOMPARE(Checksum(source), before);
    struct stat info {};
    QCOMPARE(stat(target.c_str(), &info), 0);
    // Contacts are personal data: the new file must be readable and writable by its owner and
    // closed to everybody else.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QStringList expected{"new.db"}; // nothing left over beside it
    if (!changes.isEmpty())
        expected.prepend("changed.mdb");
    QCOMPARE(Entries(folder.path()), expected);

    // The program's own next contact gets the id the old file would have given.
    ContactDatabase db;
    // This comes last because it writes to the target. The rows, the mode and the folder's entries
    // have to be checked while the file is still just as the tool left it.
    db.openFile(target.string());
    QCOMPARE(db.InsertContact("Next", "1"), ContactId::Integer(nextId));
}

void TestMigrate::generatedFilesComeOverAsMdbExportReadsThem_data()
{
    QTest::addColumn<QString>("shape");
    // Where this is false only the comparison with mdb-export is left out; the tool's rows are
    // still held against those the writer was given.
    QTest::addColumn<bool>("asMdbExport"); // mdb-export reads it right too
    QTest::newRow("Jet 4") << "jet4" << true;
    QTest::newRow("Jet 4, a column deleted as the format notes lay it out") << "jet4-column-deleted" << true;
    QTest::newRow("Jet 3, a column deleted as the format notes lay it out") << "jet3-column-deleted" << true;
    // mdbtools 1.0 reads Korean (949) as Windows-1252.
    for (const int codePage : {1250, 1251, 1252, 1253, 874, 932, 936, 949, 950})
        QTest::addRow("Jet 3 in code page %d", codePage) << QString("jet3-cp%1").arg(codePage) << (codePage != 949);
    // mdbtools reads every column in the database's code page.
    QTest::newRow("Jet 3, a column of its own code page") << "jet3-column-code-page" << false;
    QTest::newRow("Jet 4, names as Memo") << "jet4-memo" << true;
    QTest::newRow("Jet 3, names as Memo") << "jet3-memo" << true;
}

// Files of our own writer, read by the tool and by mdb-export: the same rows,
// and the rows the writer was given.
void TestMigrate::generatedFilesComeOverAsMdbExportReadsThem()
{
    QFETCH(QString, shape);
    QFETCH(bool, asMdbExport);
    ProgramFolder folder;
    const jw::Database database = Generated(shape);
    folder.writeFile("old.mdb", jw::Write(database));
    const Run run = Migrate({"old.mdb", "new.db"}, folder.path());
    QVERIFY2(run.status == 0, qPrintable(run.output));
    const std::string expected = ExpectedRows(database);
    // This comparison tests the writer, not the tool: an independent reader has to find the same
    // rows in the file. Without it a mistake shared by the writer and the tool's reader would
    // cancel itself out and pass.
    if (asMdbExport)
        QCOMPARE(ExportedRows(folder.file("old.mdb")), expected);
    QCOMPARE(RowsAsTsv(folder.file("new.db")), expected);
}

void TestMigrate::generatedFilesAreRefused_data()
{
    QTest::addColumn<QString>("shape");
    // The text must follow straight after the file's name in the output, so each message starts
    // here with its first word.
    QTest::addColumn<QString>("message");
    QTest::newRow("Jet 3 in a code page unknown") << "jet3-unknown-code-page"
                                                  << "its text is in code page 1, which this tool cannot read";
    QTest::newRow("an ACE file") << "ace"
                                 << "an Access 2007 or later database (ACE, as .accdb files are)";
    QTest::newRow("a Jet 4 database password") << "jet4-password"
                                               << "the file is protected by a database password";
    QTest::newRow("a Jet 3 database password") << "jet3-password"
                                               << "the file is protected by a database password";
    QTest::newRow("an IDNo twice among ids far apart")
        << "jet4-ids-far-apart-twice"
        << "the IDNo 5 is held by two contacts (rows 1 and 5 of tblContacts)";
}

// Files the tool cannot bring over whole are refused with what they are, with
// --salvage too, and nothing is left.
void TestMigrate::generatedFilesAreRefused()
{
    QFETCH(QString, shape);
    QFETCH(QString, message);
    ProgramFolder folder;
    folder.writeFile("old.mdb", jw::Write(Generated(shape)));
    // Both runs use the same folder, with the entries checked after each. The second run would
    // meet anything the first had left at the target.
    for (const QStringList& options : {QStringList{}, QStringList{"--salvage"}}) {
        const Run run = Migrate(options + QStringList{"old.mdb", "new.db"}, folder.path());
        QCOMPARE(run.status, 1);
        QVERIFY2(run.output.contains("morlidan-migrate: old.mdb: " + message), qPrintable(run.output));
        QCOMPARE(Entries(folder.path()), QStringList{"old.mdb"});
    }
}

void TestMigrate::damagedGeneratedFilesAreRefusedOrSalvaged_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("lost"); // the IDNo of the contact --salvage leaves out
    // The two damaged shapes are made for both formats because pointers are alike in them but text
    // is not: one byte a character in Jet 3, two in Jet 4.
    for (const QString format : {"jet4", "jet3"}) {
        QTest::addRow("%s, a Memo chain through another table's page", qPrintable(format))
            << format + "-memo-foreign-page"
            << "a Memo value of tblContacts runs into a page that is not one of its own" << qint64(2);
        QTest::addRow("%s, a Memo in the row longer than its length says", qPrintable(format))
            << format + "-memo-inline-short"
            << "a Memo field of tblContacts holds more than its length says" << qint64(1);
    }
}

// A damaged row refuses the file; --salvage leaves that row out, brings the
// others as they are, and counts.
void TestMigrate::damagedGeneratedFilesAreRefusedOrSalvaged()
{
    QFETCH(QString, shape);
    QFETCH(QString, message);
    QFETCH(qint64, lost);
    ProgramFolder folder;
    folder.writeFile("old.mdb", GeneratedFile(shape));
    const Run refused = Migrate({"old.mdb", "new.db"}, folder.path());
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.output.contains("morlidan-migrate: old.mdb: " + message + ": the file is damaged"),
             qPrintable(refused.output));
    QCOMPARE(Entries(folder.path()), QStringList{"old.mdb"});

    // The same target name is used again. An existing target is refused, so this run can only
    // succeed if the refused one really left nothing there.
    const Run salvaged = Migrate({"--salvage", "old.mdb", "new.db"}, folder.path());
    QCOMPARE(salvaged.status, 0);
    QVERIFY2(salvaged.output.contains("3 of 4 contacts from old.mdb to new.db"), qPrintable(salvaged.output));
    // The expected rows come from the same shape without its damage, minus the lost contact. The
    // IDNo in lost must be one the shape holds, since the place that find_if returns is erased as
    // it is.
    jw::Database database = Generated(shape);
    auto& rows = database.tables.front().rows;
    rows.erase(
        std::find_if(rows.begin(), rows.end(), [&](const jw::Row& row) { return row.at("IDNo").number == lost; }));
    QCOMPARE(RowsAsTsv(folder.file("new.db")), ExpectedRows(database));
}

namespace {
// n contacts, in the shape Access gives a plain tblContacts.
jw::Database ManyContacts(int n)
{
    // The ids run from 1 to n without a gap and the counter stands at n. Each row's texts contain
    // its id ("Contact number 1", "+63 2 8000001"), so a row that is lost, moved or mixed with
    // another shows in the comparison.
    jw::Database db;
    jw::Table contacts = jw::ContactsTable(db.format);
    for (int id = 1; id <= n; ++id)
        contacts.rows.push_back(Contact(id, ("Contact number " + std::to_string(id)).c_str(),
                                        ("+63 2 " + std::to_string(8000000 + id)).c_str()));
    contacts.autoNumber = n;
    db.tables.push_back(contacts);
    return db;
}
} // namespace

// Whether process pid has file open.
bool HasOpen(qint64 pid, const fs::path& file)
{
    // Linux lists the open files of a process as links under /proc/PID/fd. With the error argument
    // a process that has already gone gives an empty list instead of an exception, and a link that
    // vanishes gives an empty path that matches nothing. The file must be named by its full path
    // without links, as the kernel reports it.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (fs::read_symlink(entry.path(), error) == file)
            return true;
    return false;
}

// Cut short while the tool reads it, the source is refused as changed: no
// signal ends the tool, and nothing is left beside the target.
void TestMigrate::aSourceCutShortWhileReadIsRefused()
{
    // The source is kept apart from the target's folder, so that the entries of that folder are
    // just what the tool made.
    ProgramFolder sources;
    // The file has to be large: the cut must land between the tool's opening it and its reading
    // the last page.
    const std::string whole = jw::Write(ManyContacts(150000));
    int refused = 0;
    // Whether the cut comes in time is a race, so up to five rounds are tried and two refusals are
    // enough. A round the tool wins is still checked for a clean result, but does not count as a
    // refusal.
    for (int round = 0; round < 5 && refused < 2; ++round) {
        ProgramFolder folder;
        // Written anew in each round, since the round before cut it in half.
        sources.writeFile("old.mdb", whole);
        const fs::path source = sources.file("old.mdb");
        QProcess tool;
        tool.setWorkingDirectory(QString::fromStdString(folder.path().string()));
        tool.start(MORLIDAN_MIGRATE, {QString::fromStdString(source.string()), "new.db"});
        QVERIFY(tool.waitForStarted());
        // Once it has the source open, the source loses its second half.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Yielding instead of sleeping makes the cut follow the opening as closely as possible.
        // The limit of ten seconds keeps a tool that never opens the file from hanging the test.
        while (!HasOpen(tool.processId(), source) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        QCOMPARE(::truncate(source.c_str(), off_t(whole.size() / 2)), 0);
        QVERIFY(tool.waitForFinished(60000));
        const QString output = QString::fromUtf8(tool.readAllStandardError());
        // This is about crashes: touching a mapped page beyond the new end of a shortened file
        // raises SIGBUS, and a tool that ended that way would be reported here as not having
        // exited normally.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        if (tool.exitCode() == 0) { // it had read the whole file first
            QCOMPARE(Entries(folder.path()), QStringList{"new.db"});
            continue;
        }
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(output.contains("old.mdb: it changed while it was read"), qPrintable(output));
        QCOMPARE(Entries(folder.path()), QStringList());
        ++refused;
    }
    qInfo("%d runs refused the file cut under them", refused);
    // Without a single refusal all the checks above would have passed without the case being met,
    // so such a run counts as a failure.
    QVERIFY2(refused > 0, "the tool finished every time before the source was cut: nothing was tried");
}

void TestMigrate::salvageBringsTheRowsThatAreThere_data()
{
    QTest::addColumn<QString>("changes"); // as for Damaged()
    const qint64 page = 4096;
    // Page 40 starts at byte 163840. The first cut leaves whole pages only; the second leaves 2500
    // bytes of a page, whose rows cannot be brought over complete; the last row combines a page of
    // zeros with a cut 100 bytes into page 45.
    QTest::newRow("cut at a page's end") << QString("cut=%1").arg(40 * page);
    QTest::newRow("cut within a page") << QString("cut=%1").arg(40 * page + 2500);
    QTest::newRow("a page zeroed") << QString("%1~%2").arg(20 * page).arg(page);
    QTest::newRow("a page zeroed, and cut") << QString("%1~%2 cut=%3").arg(20 * page).arg(page).arg(45 * page + 100);
}

// From a file cut short, or with a page of zeros, --salvage brings over every
// row of the pages there, as mdb-export reads them (but for the rows of zeros
// it makes of a part page), and says how many of how many.
void TestMigrate::salvageBringsTheRowsThatAreThere()
{
    QFETCH(QString, changes);
    ProgramFolder folder;
    folder.writeFile("whole.mdb", jw::Write(ManyContacts(3000)));
    // Damaged() reads its input from a file, so the whole database is written first and the
    // damaged copy made from it.
    folder.writeFile("old.mdb", Damaged(folder.file("whole.mdb"), changes));
    const Run run = Migrate({"--salvage", "old.mdb", "new.db"}, folder.path());
    QVERIFY2(run.status == 0, qPrintable(run.output));
    std::string exported;
    // A row whose three columns are all Null is one that mdb-export reads out of zeros. No
    // generated contact looks like that, since each has an id, so dropping these lines loses no
    // real row.
    for (const QString& line :
         QString::fromStdString(ExportedRows(folder.file("old.mdb"))).split('\n', Qt::SkipEmptyParts))
        if (line != "\\N\t\\N\t\\N")
            exported += line.toStdString() + '\n';
    const std::string brought = RowsAsTsv(folder.file("new.db"));
    QCOMPARE(brought, exported);
    const auto rows = std::count(brought.begin(), brought.end(), '\n');
    // The limits keep the comparison from being empty: over 1000 rows shows that a good part came
    // over, and under 3000 that the damage did cost some.
    QVERIFY(rows > 1000 && rows < 3000);
    // The total of 3000 must come from the row count in the table's definition, as the missing
    // rows cannot be counted. The rows brought and those reported lost therefore have to add up to
    // it.
    QVERIFY2(run.output.contains(QString("%1 of 3000 contacts from old.mdb to new.db").arg(rows)),
             qPrintable(run.output));
    QVERIFY2(run.output.contains(QString("%1 contacts could not be read: the file is damaged").arg(3000 - rows)),
             qPrintable(run.output));
}

// Access keeps NAME.ldb beside NAME.mdb while it has the file open: the tool
// warns that the file may be in use, and goes on.
void TestMigrate::aLockFileBesideTheSourceWarns()
{
    // File names on Linux distinguish capitals, so both spellings of the extension are tried, and
    // the warning has to give the name as it stands in the folder.
    for (const char* lock : {"old.ldb", "old.LDB"}) {
        ProgramFolder folder;
        folder.writeFile("old.mdb", ReadFile(kFixtures / "contacts-2000.mdb"));
        folder.writeFile(lock, std::string(64, '\0'));
        const Run run = Migrate({"old.mdb", "new.db"}, folder.path());
        QCOMPARE(run.status, 0);
        QVERIFY2(run.output.contains(QString("morlidan-migrate: warning: old.mdb may be in use: old.%1 is beside it")
                                         .arg(QString(lock).section('.', 1))),
                 qPrintable(run.output));
        QCOMPARE(RowsAsTsv(folder.file("new.db")), ReadFile(kFixtures / "expected" / "contacts-2000.tsv"));
    }
    // The opposite case: with no lock file the word "warning" must not appear at all. Without this
    // check a tool that always warned would pass.
    ProgramFolder quiet;
    quiet.writeFile("old.mdb", ReadFile(kFixtures / "contacts-2000.mdb"));
    QVERIFY(!Migrate({"old.mdb", "new.db"}, quiet.path()).output.contains("warning"));
}

void TestMigrate::failuresLeaveNoTarget_data()
{
    QTest::addColumn<QString>("source"); // a fixture, or a file made here: sqlite, text, empty, cut
    QTest::addColumn<QString>("target");
    // Status 1 is for a migration that failed and 2 for a command line that made no sense; in the
    // second case the message is the usage text.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing source") << "gone.mdb"
                                    << "new.db" << 1 << "gone.mdb: no such file";
    QTest::newRow("a SQLite file") << "sqlite"
                                   << "new.db" << 1 << "not a Jet (Access .mdb) database file";
    QTest::newRow("a text file") << "text"
                                 << "new.db" << 1 << "not a Jet (Access .mdb) database file";
    QTest::newRow("0 bytes") << "empty"
                             << "new.db" << 1 << "not a Jet (Access .mdb) database file";
    QTest::newRow("cut short") << "cut"
                               << "new.db" << 1 << "cut.mdb: ";
    QTest::newRow("an encoded file") << "encoded"
                                     << "new.db" << 1 << "encrypted";
    QTest::newRow("no tblContacts") << "no-contacts-table"
                                    << "new.db" << 1 << "it has no table tblContacts (its tables: tblPeople)";
    QTest::newRow("target exists") << "contacts-2000"
                                   << "taken.db" << 1 << "taken.db exists already";
    QTest::newRow("target folder missing") << "contacts-2000"
                                           << "nowhere/new.db" << 1 << "cannot write in";
    // An empty target here means that the argument is left out, not that an empty name is passed.
    QTest::newRow("one file only") << "contacts-2000"
                                   << "" << 2 << "usage: morlidan-migrate";
    QTest::newRow("unknown option") << "contacts-2000"
                                    << "--force" << 2 << "usage: morlidan-migrate";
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
    // These sources are not fixtures. They are named relative to the test's folder, so a message
    // shows the bare name, as in "cut.mdb: ". All but gone.mdb are made below; that one is only
    // named.
    if (source == "gone.mdb" || source == "sqlite" || source == "text" || source == "empty" || source == "cut"
        || source == "encoded") {
        sourcePath = source == "gone.mdb" ? "gone.mdb" : source + ".mdb";
        // The cut file keeps the first 8192 bytes, two whole pages. The encoded one has its bytes
        // 62 to 65 replaced and keeps its length, so that the header alone is what the tool can
        // object to. CreateContactDatabase() reports success with an empty string.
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
    // A file of this name is there in every row, not just in the one that aims at it, so each
    // failure also shows that a neighbouring file is left alone.
    folder.writeFile("taken.db", "precious");
    // The list is taken once everything is set up and just before the run, so that it can be
    // compared unchanged afterwards.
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

void TestMigrate::damagedFilesAreRefused_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("message");
    // A Jet 4 row starts with its column count, two bytes with the lower one first. Its null mask
    // at the end has one bit a column, so 65535 columns would need 8192 bytes, more than the row
    // or even the page has.
    QTest::newRow("a row claiming 65,535 columns")
        << "contacts-2000" << At(kFirstRow, "ffff") << "a row of tblContacts claims more columns than it holds";
    // Column counts the table never had: the null mask, and everything found from it, moves.
    QTest::newRow("a row claiming 257 columns")
        << "contacts-2000" << At(kFirstRow, "0101") << "a row of tblContacts claims more columns than it holds";
    // Three columns need one byte of null mask, nine need two. A reader that believed the 9 would
    // look for everything before the mask one byte too early, and that without ever leaving the
    // row.
    QTest::newRow("a row claiming 9 columns")
        << "contacts-2000" << At(kFirstRow, "0900") << "a row of tblContacts claims more columns than it holds";
    // The offsets of the variable-length fields lie near the row's end. The column count and the
    // IDNo take the first six bytes, so a field said to end at byte 2 would end before it can
    // begin.
    QTest::newRow("a field ending before it starts")
        << "contacts-2000" << At(kFirstRow + 52, "0200") << "a field of tblContacts lies outside its row";
    // The page's list of row offsets starts at byte 14. The new offset is 0x1FFF, or 8191, in a
    // page of 4096 bytes.
    QTest::newRow("a row offset beyond its page")
        << "contacts-2000" << At(kRows + 14, "ff1f") << "a row of tblContacts lies outside its page";
    // The column count of the table's definition, low byte first: 2c01 is 0x012C, or 300.
    QTest::newRow("300 columns") << "contacts-2000" << At(kDefinition + 45, "2c01")
                                 << "its table tblContacts has 300 columns, more than a Jet table can have";
    // The row's last byte is its null mask, where a set bit means that the column has a value. 06
    // is binary 110: the bit of the first column, IDNo, is clear and the other two are set.
    QTest::newRow("a Null IDNo") << "contacts-2000" << At(kFirstRow + 58, "06")
                                 << "row 1 of tblContacts has no IDNo: the file is damaged";
    // The IDNo follows the two bytes of the column count, so the second row now claims the first
    // row's id.
    QTest::newRow("one IDNo twice") << "contacts-2000" << At(kSecondRow + 2, "01000000")
                                    << "the IDNo 1 is held by two contacts (rows 1 and 2 of tblContacts)";
    // The definition's row count goes to 5 while the rows stay at 4. Every row is sound here; only
    // the count gives away that something may be missing.
    QTest::newRow("a row count the rows do not match")
        << "contacts-2000" << At(kDefinition + 16, "05000000") << "4 of 5 contacts could be read: the file is damaged";
    // The Memo field starts at byte 6 of its row with its length, followed at byte 10 by the
    // pointer. 00ffff00 is row 0 of page 65535.
    QTest::newRow("a Memo on a page past the end") << "shapes/memo-names" << At(kMemoRow + 10, "00ffff00")
                                                   << "a Memo value of tblContacts points outside the file";
    // 0x21 is 33, so the piece now points at row 0 of the very page it lies on, and a reader that
    // simply followed the pointers would never finish.
    QTest::newRow("Memo pages in a circle") << "shapes/memo-names" << At(kMemoPiece, "00210000")
                                            << "the pages of a Memo value of tblContacts run in a circle";
    // 1026048 bytes are 250 and a half pages, so the size alone gives the cut away. The next row
    // keeps exactly 250 pages, where only the table's list of pages can show it.
    QTest::newRow("cut at half its size") << "contacts-20000"
                                          << "cut=1026048"
                                          << "the file is cut short (1026048 bytes, not whole pages of 4096)";
    QTest::newRow("cut at a page's end") << "contacts-20000"
                                         << "cut=1024000"
                                         << "its table tblContacts lists a page beyond the end of the file";
    // The page held 49 contacts, and 20000 less 49 is 19951. Nothing but the row count shows the
    // loss, since a page of zeros has no rows to object to.
    QTest::newRow("one page zeroed") << "contacts-20000" << QString("%1~4096").arg(30 * kPage)
                                     << "19951 of 20000 contacts could be read: the file is damaged";
    QTest::newRow("the signature alone") << "contacts-2000"
                                         << "cut=19"
                                         << "the file is cut short (19 bytes";
}

// A damaged file is refused with what is wrong, and nothing is left.
void TestMigrate::damagedFilesAreRefused()
{
    QFETCH(QString, fixture);
    QFETCH(QString, changes);
    QFETCH(QString, message);
    ProgramFolder folder;
    folder.writeFile("old.mdb", Damaged(kFixtures / (fixture.toStdString() + ".mdb"), changes));
    const Run run = Migrate({"old.mdb", "new.db"}, folder.path());
    QCOMPARE(run.status, 1);
    QVERIFY2(run.output.contains("morlidan-migrate: old.mdb: " + message), qPrintable(run.output));
    QCOMPARE(Entries(folder.path()), QStringList{"old.mdb"});
}

// With --salvage what can be read comes over, and the count says what did not.
void TestMigrate::salvageBringsWhatCanBeRead()
{
    ProgramFolder folder;
    const fs::path source = kFixtures / "contacts-20000.mdb";
    // The same damage for which a plain run refuses this file in damagedFilesAreRefused(); the
    // figures in both messages agree.
    folder.writeFile("old.mdb", Damaged(source, QString("%1~4096").arg(30 * kPage)));
    const Run run = Migrate({"--salvage", "old.mdb", "new.db"}, folder.path());
    QCOMPARE(run.status, 0);
    // The next id stays 20001 although contacts are missing: it follows the old file's counter and
    // not the number of rows brought over.
    QVERIFY2(
        run.output.contains("19951 of 20000 contacts from old.mdb to new.db; the next contact added gets IDNo 20001"),
        qPrintable(run.output));
    QVERIFY2(run.output.contains("49 contacts could not be read: the file is damaged"), qPrintable(run.output));
    // Every row brought is one of the file's, exactly: the 49 of the zeroed page are the ones missing.
    const std::string expected = ReadFile(kFixtures / "expected" / "contacts-20000.tsv");
    const std::string got = RowsAsTsv(folder.file("new.db"));
    QCOMPARE(std::count(got.begin(), got.end(), '\n'), 19951);
    // Each search starts where the last one matched, so the rows must come in the order of the
    // expected file, and the text is gone through only once.
    std::size_t at = 0;
    for (std::size_t line = 0; line < got.size();) {
        // The end takes in the line break. RowsAsTsv() closes every row with one, so the search
        // finds it each time and the loop moves on.
        const std::size_t end = got.find('\n', line) + 1;
        at = expected.find(got.substr(line, end - line), at);
        QVERIFY2(at != std::string::npos, got.substr(line, end - line).c_str());
        line = end;
    }
}

void TestMigrate::permissionFailuresAreNamed_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("a source nobody may read") << "locked.mdb"
                                              << "new.db"
                                              << "morlidan-migrate: locked.mdb: Permission denied";
    QTest::newRow("a folder that cannot be searched") << "open.mdb"
                                                      << "shut/new.db"
                                                      << "morlidan-migrate: cannot make shut/new.db: Permission denied";
}

// What the system refuses is named as such, not taken for another file or
// another kind of file. Root may read anything, so there the tool runs as nobody.
void TestMigrate::permissionFailuresAreNamed()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, message);
    ProgramFolder folder;
    const std::string original = ReadFile(kFixtures / "contacts-2000.mdb");
    folder.writeFile("locked.mdb", original);
    folder.writeFile("open.mdb", original);
    fs::create_directory(folder.file("shut"));
    QCOMPARE(::chmod(folder.file("locked.mdb").c_str(), 0), 0);
    QCOMPARE(::chmod(folder.file("shut").c_str(), 0), 0);
    // The folder is opened to everybody because the tool may run as another user below. Otherwise
    // the refusal could come from the folder itself and not from the file or subfolder under test.
    QCOMPARE(::chmod(folder.path().c_str(), 0777), 0);
    // Entries() does not look inside subfolders, so the one that cannot be searched is listed by
    // name without being opened.
    const QStringList before = Entries(folder.path());

    QProcess tool;
    tool.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    // Permission bits do not hold root back, so without the change of user both cases would
    // succeed there. The groups are cleared as well, so that none of root's memberships opens the
    // way.
    if (::geteuid() == 0)
        tool.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", MORLIDAN_MIGRATE, source, target});
    else
        tool.start(MORLIDAN_MIGRATE, {source, target});
    QVERIFY(tool.waitForFinished(60000));
    const QString output = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY2(output.contains(message), qPrintable(output));
    QCOMPARE(Entries(folder.path()), before);
    ::chmod(folder.file("shut").c_str(), 0700); // for the folder's removal
}

// On a terminal the count moves on one line; a message after it is on a line
// of its own, not run on after the count.
void TestMigrate::messagesOnATerminalStartTheirLine()
{
    ProgramFolder folder;
    folder.writeFile("old.mdb", Damaged(kFixtures / "contacts-20000.mdb", QString("%1~4096").arg(30 * kPage)));
    int terminal = -1;
    // The child gets a terminal as its input, output and error, which the pipes of QProcess would
    // not give it, and the moving count is shown on a terminal. Both output streams arrive here
    // through the one descriptor.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(child >= 0);
    if (child == 0) {
        ::chdir(folder.path().c_str());
        ::execl(MORLIDAN_MIGRATE, MORLIDAN_MIGRATE, "old.mdb", "new.db", static_cast<char*>(nullptr));
        // Reached only if the tool could not be started. _exit() leaves without running the exit
        // handlers of the test program this child is a copy of, and 127 cannot pass for the
        // expected 1.
        _exit(127);
    }
    std::string output;
    char chunk[4096];
    // The output is read to its end before the child is waited for: a tool that filled the
    // terminal's buffer would block while writing, and waitpid() would then never return.
    for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;) // EIO once the tool is gone
        output.append(chunk, std::size_t(got));
    ::close(terminal);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 1);
    // 19000 is the last full thousand below the 19951 contacts that can be read, so the count was
    // shown up to the end before the message came.
    QVERIFY2(output.find("\r19000 contacts read") != std::string::npos, output.c_str());
    // The carriage return goes back to the start of the line and ESC [K clears it from there, so
    // nothing of a longer count is left standing after the message.
    QVERIFY2(output.find("\r\033[Kmorlidan-migrate: old.mdb: 19951 of 20000 contacts could be read")
                 != std::string::npos,
             output.c_str());
}

// Killed at any moment, the tool leaves either no target or a whole one,
// never one half-written.
void TestMigrate::killedMidwayLeavesNoTarget()
{
    const fs::path source = kFixtures / "contacts-20000.mdb";
    const std::string expected = ReadFile(kFixtures / "expected" / "contacts-20000.tsv");
    // A fixed seed gives the same sequence of random numbers each time; the delays still scale
    // with the time of the run measured below.
    std::mt19937 random(20261222);
    // The kills are spread over one whole run as this machine takes it now:
    // a fixed range would miss the writing altogether on a fast machine.
    std::chrono::microseconds wholeRun{0};
    {
        ProgramFolder folder;
        const auto started = std::chrono::steady_clock::now();
        QCOMPARE(Migrate({QString::fromStdString(source.string()), "new.db"}, folder.path()).status, 0);
        wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }
    int killedMidway = 0;
    for (int round = 0; round < 12; ++round) {
        ProgramFolder folder;
        const fs::path target = folder.file("new.db");
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::chdir(folder.path().c_str()) != 0)
                _exit(126);
            ::execl(MORLIDAN_MIGRATE, MORLIDAN_MIGRATE, source.c_str(), "new.db", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once it has begun writing (its file beside the target is there),
        // anywhere from at once to after it would have finished.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The tool's first file in the empty folder marks the start of its writing. Should none
        // appear within five seconds, the round goes on regardless.
        while (Entries(folder.path()).isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The delay is counted from the start of the writing but may be as long as a whole run,
        // start-up and reading included. Some rounds can therefore end after the target is in
        // place.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, wholeRun.count())(random)));
        // A child that has already finished keeps its process id until it is waited for, so the
        // signal cannot reach an unrelated process; it simply has no effect.
        kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        if (!WIFSIGNALED(status))
            QCOMPARE(WEXITSTATUS(status), 0);
        // What counts is only whether the target is there, not how the child ended. Leftover
        // temporary files are not checked: nothing can tidy up after SIGKILL, and the next run on
        // the same target removes them.
        if (fs::exists(target))
            QCOMPARE(RowsAsTsv(target), expected); // finished, or killed after the rename: whole
        else
            ++killedMidway;
    }
    qInfo("%d of 12 runs killed before their target was in place", killedMidway);
    QVERIFY2(killedMidway > 0, "no run was killed before it finished: nothing was tried");
}

void TestMigrate::signalsLeaveNothingBehind_data()
{
    // Each of these ends a process that does not handle it. SIGKILL is not among them because it
    // cannot be caught; the test before this one covers it.
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGPIPE") << int(SIGPIPE);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
    QTest::newRow("SIGUSR1") << int(SIGUSR1);
    QTest::newRow("SIGALRM") << int(SIGALRM);
    // The first real-time signal is worked out at run time by the C library, so the number is
    // computed here and not written as a constant.
    QTest::newRow("a real-time signal") << int(SIGRTMIN + 3);
}

// Stopped while it writes, the tool removes its file, and ends by the signal.
void TestMigrate::signalsLeaveNothingBehind()
{
    QFETCH(int, signal);
    const fs::path source = kFixtures / "contacts-20000.mdb";
    int caught = 0;
    for (int round = 0; round < 5; ++round) {
        ProgramFolder folder;
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::chdir(folder.path().c_str());
            const struct rlimit noCore {
                0, 0
            }; // SIGQUIT would leave a core file beside the target
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execl(MORLIDAN_MIGRATE, MORLIDAN_MIGRATE, source.c_str(), "new.db", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The signal is sent as soon as the tool's first file appears, with no pause in between,
        // so that it mostly arrives while the file is being written.
        while (Entries(folder.path()).isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        kill(child, signal);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            // Tidying up is not enough: the tool must still end by the same signal, so that a
            // shell or script waiting for it sees an interruption and not an ordinary exit.
            QCOMPARE(WTERMSIG(status), signal);
            QCOMPARE(Entries(folder.path()), QStringList());
            ++caught;
        } else {
            QCOMPARE(WEXITSTATUS(status), 0); // finished first: the file whole, alone
            QCOMPARE(Entries(folder.path()), QStringList{"new.db"});
        }
    }
    QVERIFY2(caught > 0, "every run finished before the signal: nothing was tried");
}

// A file left by a run killed outright is held by nobody, and goes at the
// next run on that target; one another run still holds stays.
void TestMigrate::aKilledRunsFileIsRemovedByTheNext()
{
    ProgramFolder folder;
    folder.writeFile(".new.db.migrating-Ab12Cd", std::string(4096, 'x'));
    folder.writeFile(".new.db.migrating-InUse1", "held");
    folder.writeFile(".other.db.migrating-Ab12Cd", "not this target's");
    // This open and locked file plays the part of another run still at work. The lock lasts as
    // long as the descriptor, so it must not be closed until the tool has finished.
    const int held = ::open(folder.file(".new.db.migrating-InUse1").c_str(), O_RDONLY);
    QVERIFY(held >= 0);
    QCOMPARE(flock(held, LOCK_EX), 0);
    const Run run
        = Migrate({QString::fromStdString((kFixtures / "contacts-2000.mdb").string()), "new.db"}, folder.path());
    ::close(held);
    QCOMPARE(run.status, 0);
    // One file of three is gone. The unlocked one of this target was removed, the locked one
    // stayed, and the one for other.db was left alone although nobody holds it.
    QCOMPARE(Entries(folder.path()), (QStringList{".new.db.migrating-InUse1", ".other.db.migrating-Ab12Cd", "new.db"}));

    // A name up to the system's limit gets a temporary name within it.
    const std::string longName = std::string(250, 'n') + ".db";
    // The name has 253 characters, within the 255 that Linux file systems commonly allow. Put into
    // the form .NAME.migrating-XXXXXX it would have 18 more, 271 in all, so the tool has to
    // shorten it for its temporary file.
    const Run longRun = Migrate(
        {QString::fromStdString((kFixtures / "contacts-2000.mdb").string()), QString::fromStdString(longName)},
        folder.path());
    QCOMPARE(longRun.status, 0);
    QCOMPARE(RowsAsTsv(folder.file(longName)), ReadFile(kFixtures / "expected" / "contacts-2000.tsv"));
    // Here the target's own name is over the limit, so nothing can be shortened and the system's
    // refusal has to be reported as it is.
    const Run tooLong = Migrate({QString::fromStdString((kFixtures / "contacts-2000.mdb").string()),
                                 QString::fromStdString(std::string(300, 'n'))},
                                folder.path());
    QCOMPARE(tooLong.status, 1);
    QVERIFY2(tooLong.output.contains("File name too long"), qPrintable(tooLong.output));
}

void TestMigrate::settingsStepChangesNothingOnFailure_data()
{
    // before: what is in the folder ahead of the run; "file=TEXT", "link=NAME>TARGET",
    // "dir=NAME", "mode=NAME:OCTAL", "run=SOURCE TARGET" (an earlier migration).
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after"); // NAME=TEXT of the files afterwards, | between them
    // The steps and files are divided at | and their parts at the first =, so none of these texts
    // may contain a |, while further = signs are harmless.
    const QString old = "[DB_SETTINGS]\r\nDBNAME=contacts.mdb\r\n";
    // Writing the backup through the link would overwrite victim. The name counts as taken, the
    // next free one is used, and both the link and the file behind it stay as they were.
    QTest::newRow("a link planted at the backup")
        << "file=AppConfig.ini=" + old + "|link=AppConfig.ini.bak>victim|file=victim=precious"
        << "contacts-2000"
        << "new.db" << 0 << "AppConfig.ini points at it (the old one is AppConfig.ini.bak.2)"
        << "AppConfig.ini=[DB_SETTINGS]\r\nDBNAME=new.db\r\n|AppConfig.ini.bak.2=" + old + "|victim=precious";
    QTest::newRow("a link planted at the old temporary name")
        << "file=AppConfig.ini=" + old + "|link=.AppConfig.ini.new>victim|file=victim=precious"
        << "contacts-2000"
        << "new.db" << 0 << "AppConfig.ini points at it (the old one is AppConfig.ini.bak)"
        << "AppConfig.ini=[DB_SETTINGS]\r\nDBNAME=new.db\r\n|AppConfig.ini.bak=" + old + "|victim=precious";
    // Each run keeps the settings it found: the first backup names contacts.mdb and the second
    // names first.db. Using one backup name again would lose the oldest settings.
    QTest::newRow("a second migration keeps the first backup")
        << "file=AppConfig.ini=" + old + "|run=contacts-2000 first.db"
        << "contacts-2003"
        << "second.db" << 0 << "(the old one is AppConfig.ini.bak.2)"
        << "AppConfig.ini=[DB_SETTINGS]\r\nDBNAME=second.db\r\n|AppConfig.ini.bak=" + old
            + "|AppConfig.ini.bak.2=[DB_SETTINGS]\r\nDBNAME=first.db\r\n";
    // Replacing a file takes write permission for its folder and not for the file, so mode 444
    // need not stop a run. The second migration shows that the file the first one left can be
    // replaced as well.
    QTest::newRow("read-only settings, twice")
        << "file=AppConfig.ini=" + old + "|mode=AppConfig.ini:444|run=contacts-2000 first.db"
        << "contacts-2003"
        << "second.db" << 0 << "AppConfig.ini points at it"
        << "AppConfig.ini=[DB_SETTINGS]\r\nDBNAME=second.db\r\n|AppConfig.ini.bak=" + old
            + "|AppConfig.ini.bak.2=[DB_SETTINGS]\r\nDBNAME=first.db\r\n";
    QTest::newRow("CR-only line ends")
        << "file=AppConfig.ini=[DB_SETTINGS]\rDBNAME=contacts.mdb\r"
        << "contacts-2000"
        << "new.db" << 0 << "AppConfig.ini points at it"
        << "AppConfig.ini=[DB_SETTINGS]\rDBNAME=new.db\r|AppConfig.ini.bak=[DB_SETTINGS]\rDBNAME=contacts.mdb\r";
    // With nothing listed as expected content, the check is that the folder's entries are
    // unchanged, the target included among what must not be there.
    QTest::newRow("settings that are a folder") << "dir=AppConfig.ini"
                                                << "contacts-2000"
                                                << "new.db" << 1 << "cannot rewrite the settings"
                                                << "";
    QTest::newRow("a name with a backslash")
        << "file=AppConfig.ini=" + old << "contacts-2000"
        << "a\\b.db" << 1 << "a file name with a backslash cannot go into the settings"
        << "AppConfig.ini=" + old;
    const QString server = old + "SERVER=host=/tmp/nowhere dbname=contacts\r\n";
    QTest::newRow("settings that name a server") << "file=AppConfig.ini=" + server << "contacts-2000"
                                                 << "new.db" << 1 << "AppConfig.ini names a server (SERVER=)"
                                                 << "AppConfig.ini=" + server;
    // The migration itself fails here, so the settings must neither point at a file that was not
    // made nor leave a backup behind.
    QTest::newRow("a damaged source") << "file=AppConfig.ini=" + old << "damaged"
                                      << "new.db" << 1 << "4 of 5 contacts could be read"
                                      << "AppConfig.ini=" + old;
}

// --settings: the settings point at the new file, the old ones are kept, and
// a failure leaves the folder exactly as it was.
void TestMigrate::settingsStepChangesNothingOnFailure()
{
    QFETCH(QString, before);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, after);
    ProgramFolder folder;
    // Gives the path for a source's name. For "damaged" it also writes the file into the folder,
    // so it has to be called before the folder's entries are listed.
    auto fixture = [&](const QString& name) {
        if (name == "damaged") {
            folder.writeFile("damaged.mdb", Damaged(kFixtures / "contacts-2000.mdb", At(kDefinition + 16, "05000000")));
            return QStringLiteral("damaged.mdb");
        }
        return QString::fromStdString((kFixtures / (name.toStdString() + ".mdb")).string());
    };
    for (const QString& step : before.split('|', Qt::SkipEmptyParts)) {
        // Splitting at the first = only leaves the rest whole:
        // "file=AppConfig.ini=[DB_SETTINGS]..." gives the kind file, and its rest is split once
        // more into the name and a text that may itself contain DBNAME=.
        const QString kind = step.section('=', 0, 0);
        const QString rest = step.section('=', 1);
        if (kind == "file") {
            folder.writeFile(rest.section('=', 0, 0).toStdString(), rest.section('=', 1).toStdString());
        } else if (kind == "link") {
            // A link may be made before the file it points to, so the order of the steps does not
            // matter here. The target is a bare name and is looked up in the folder of the link.
            fs::create_symlink(rest.section('>', 1).toStdString(), folder.file(rest.section('>', 0, 0).toStdString()));
        } else if (kind == "dir") {
            fs::create_directory(folder.file(rest.toStdString()));
        } else if (kind == "mode") {
            QCOMPARE(::chmod(folder.file(rest.section(':', 0, 0).toStdString()).c_str(),
                             mode_t(rest.section(':', 1).toUInt(nullptr, 8))),
                     0);
        } else if (kind == "run") {
            // The earlier migration runs with --settings too and must succeed; its target and its
            // backup are then part of the folder this test starts from.
            const Run earlier
                = Migrate({"--settings", fixture(rest.section(' ', 0, 0)), rest.section(' ', 1)}, folder.path());
            QVERIFY2(earlier.status == 0, qPrintable(earlier.output));
        }
    }
    // This comes before the list of entries because it may create damaged.mdb, which would
    // otherwise look like something the tool had left.
    const QString sourcePath = fixture(source);
    QStringList entries = Entries(folder.path());
    const Run run = Migrate({"--settings", sourcePath, target}, folder.path());
    QCOMPARE(run.status, status);
    QVERIFY2(run.output.contains(message), qPrintable(run.output));
    for (const QString& file : after.split('|', Qt::SkipEmptyParts))
        QCOMPARE(QString::fromStdString(ReadFile(folder.file(file.section('=', 0, 0).toStdString()))),
                 file.section('=', 1));
    // After a success the folder may have gained only the target and the files listed in after.
    // Names that were there before, such as AppConfig.ini, are added a second time, hence
    // removeDuplicates(). After a failure the list stays as it was, so any new file fails the
    // test.
    if (status == 0) {
        QCOMPARE(RowsAsTsv(folder.file(target.toStdString())),
                 ReadFile(kFixtures / "expected" / (source.toStdString() + ".tsv")));
        QCOMPARE(ReadProfileFile(folder.file("AppConfig.ini"), "DB_SETTINGS", "DBNAME"),
                 std::optional<std::string>(target.toStdString()));
        for (const QString& file : after.split('|', Qt::SkipEmptyParts))
            entries << file.section('=', 0, 0);
        entries << target;
        entries.removeDuplicates();
        entries.sort();
    }
    QCOMPARE(Entries(folder.path()), entries); // nothing else made, nothing left
}

void TestMigrate::settingsPointAtTheNewFile_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("after");
    QTest::newRow("no settings yet") << ""
                                     << "new.db"
                                     << "[DB_SETTINGS]\r\nDBNAME=new.db\r\n";
    // The section and the key are found whatever their capitals, and DBNAME in another section is
    // not touched. The key's line is written anew without its old blanks and quotes, while the
    // section's line keeps its spelling.
    QTest::newRow("the key replaced, the rest kept")
        << "; my settings\r\n[Other]\r\nDBNAME=x\r\n[db_settings]\r\n  dbname = \"old.mdb\"  \r\nKEEP=1\r\n"
        << "new.db"
        << "; my settings\r\n[Other]\r\nDBNAME=x\r\n[db_settings]\r\nDBNAME=new.db\r\nKEEP=1\r\n";
    // A missing key goes directly under the section's line and takes the line ends the file
    // already uses.
    QTest::newRow("LF ends and no key") << "[DB_SETTINGS]\nKEEP=1\n"
                                        << "new.db"
                                        << "[DB_SETTINGS]\nDBNAME=new.db\nKEEP=1\n";
    // The last line has to be ended before the new section can start, or the result would read
    // A=1[DB_SETTINGS].
    QTest::newRow("no section, no final line end") << "[Other]\nA=1"
                                                   << "new.db"
                                                   << "[Other]\nA=1\n[DB_SETTINGS]\nDBNAME=new.db\n";
    // The first section has no key, yet the second one's is not changed: the reader would never
    // get to it, and the new name would have no effect there.
    QTest::newRow("only the first section counts")
        << "[DB_SETTINGS]\r\n[DB_SETTINGS]\r\nDBNAME=old.db\r\n"
        << "new.db"
        << "[DB_SETTINGS]\r\nDBNAME=new.db\r\n[DB_SETTINGS]\r\nDBNAME=old.db\r\n";
    QTest::newRow("CR-only line ends") << "[DB_SETTINGS]\rDBNAME=old.mdb\rKEEP=1\r"
                                       << "new.db"
                                       << "[DB_SETTINGS]\rDBNAME=new.db\rKEEP=1\r";
    // The line is put in above the last one, so that one keeps its missing line end.
    QTest::newRow("CR-only, no key") << "[DB_SETTINGS]\rKEEP=1"
                                     << "new.db"
                                     << "[DB_SETTINGS]\rDBNAME=new.db\rKEEP=1";
    // A reader of such settings drops blanks around a value, so without the quotes the name would
    // come back shorter than it is.
    QTest::newRow("a name with blanks at its ends is quoted") << ""
                                                              << " my contacts.db "
                                                              << "[DB_SETTINGS]\r\nDBNAME=\" my contacts.db \"\r\n";
    // The reader takes a byte-order mark at the file's start only: one before
    // a section further down makes that line no section at all.
    QTest::newRow("a byte-order mark before [DB_SETTINGS] mid-file")
        << "[Other]\r\nA=1\r\n\xEF\xBB\xBF[DB_SETTINGS]\r\nDBNAME=old.db\r\n"
        << "new.db"
        << "[Other]\r\nA=1\r\n\xEF\xBB\xBF[DB_SETTINGS]\r\nDBNAME=old.db\r\n[DB_SETTINGS]\r\nDBNAME=new.db\r\n";
    QTest::newRow("a byte-order mark at the start stays") << "\xEF\xBB\xBF[DB_SETTINGS]\r\nDBNAME=old.db\r\n"
                                                          << "new.db"
                                                          << "\xEF\xBB\xBF[DB_SETTINGS]\r\nDBNAME=new.db\r\n";
}

void TestMigrate::settingsPointAtTheNewFile()
{
    QFETCH(QString, before);
    QFETCH(QString, name);
    QFETCH(QString, after);
    // Works on text alone, without a file or a run of the tool: the old settings and the new name
    // go in, and the rewritten settings come out.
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
    const Run run
        = Migrate({"--settings", QString::fromStdString((kFixtures / "contacts-2000.mdb").string()), "contacts.db"},
                  folder.path());
    // The whole path through the tool, with settings that already exist: the new ones hold the new
    // name, and the backup equals the old ones byte for byte.
    QCOMPARE(run.status, 0);
    QCOMPARE(ReadFile(folder.file("AppConfig.ini")), std::string("[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n"));
    QCOMPARE(ReadFile(folder.file("AppConfig.ini.bak")), old);
    QCOMPARE(Entries(folder.path()), (QStringList{"AppConfig.ini", "AppConfig.ini.bak", "contacts.db"}));
}

namespace {
// Writes the byte-order mark and then two bytes for each QChar: A (0x0041) is 41 00, or 00 41 when
// big-endian. A QString is UTF-16 already, so a character beyond U+FFFF comes as two units and
// needs no handling of its own.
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
    // The text and the name hold characters that take one unit and others that take two, so a
    // conversion that goes unit by unit or drops half a pair shows up.
    const QString before
        = QString::fromUtf8("; mga kontak ñ\r\n[DB_SETTINGS]\r\nDBNAME=luma.mdb\r\nKEEP=👵🏽\r\n");
    const QString name = QString::fromUtf8("bago 👵🏽.db");
    const std::string result = SettingsPointingAt(Utf16(before, bigEndian), name.toStdString());
    // The name goes in as UTF-8 and has to come out as UTF-16 in the file's byte order, mark
    // included, with everything around it unchanged. A copy is made for replace(), which changes
    // the string it is called on.
    QCOMPARE(QByteArray::fromStdString(result),
             QByteArray::fromStdString(Utf16(QString(before).replace("luma.mdb", name), bigEndian)));
    QCOMPARE(ReadProfileValue(result, "DB_SETTINGS", "DBNAME"), std::optional<std::string>(name.toStdString()));
    // The byte E9 followed by a full stop is not UTF-8, so this name has no UTF-16 form. It has to
    // be refused, since a substitute character would make the settings name a file that does not
    // exist.
    QVERIFY_THROWS_EXCEPTION(MigrationError, SettingsPointingAt(Utf16(before, bigEndian), "Jos\xE9.db"));
}

// Jet 4 stores text of single-byte characters "compressed"; the fixtures
// happen to hold none, so the decoding is tried on the bytes themselves.
void TestMigrate::compressedTextIsDecoded()
{
    // "Ana ", then two bytes a character for U+1F601 (a surrogate pair), then "!".
    const unsigned char compressed[] = {0xFF, 0xFE, 'A', 'n', 'a', ' ', 0x00, 0x3D, 0xD8, 0x01, 0xDE, 0x00, '!'};
    // FF FE at the start marks compressed text, one byte a character. A zero byte switches to two
    // bytes and the next one back, so 3D D8 01 DE is the pair D83D DE01, which makes U+1F601, or
    // F0 9F 98 81 in UTF-8.
    QCOMPARE(JetTextToUtf8(compressed, sizeof compressed), std::string("Ana \xF0\x9F\x98\x81!"));
    // Without the mark at the start the text has two bytes a character throughout. D83D needs a
    // second half but x follows, so it becomes U+FFFD (EF BF BD), and the x must not be swallowed
    // with it.
    const unsigned char halfPair[] = {0x3D, 0xD8, 'x', 0x00};
    QCOMPARE(JetTextToUtf8(halfPair, sizeof halfPair), std::string("\xEF\xBF\xBDx"));
}

// Makes a main() with an application object that needs no display, which is enough for QProcess.
// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestMigrate)
#include "tst_migrate.moc"
