// The settings file: which DBNAME the program finds in AppConfig.ini.
#include "ProfileReader.h"
#include "TestFiles.h"
#include "modMain.h"

#include <QTest>

#include <cerrno>

#include <filesystem>

// Checks what LoadSettings() leaves in the globals strDBName and strServer for a given
// AppConfig.ini. Each test sets up a ProgramFolder, puts the settings in place there, calls
// LoadSettings() and then compares a global or the ProfileError thrown. The globals outlive a
// single test, so the tests also check that a new run replaces what an earlier one left. An absent
// file or key gives an empty name, while a file that cannot be read or is too large throws.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void loadSettings_data();
    void loadSettings();
    void secondRunReplacesLongerValue();
    void unreadableSettingsFileThrows();
    void sizeIsBounded();
    void serverIsReadLikeTheName();
};

// Qt Test runs this first, then calls loadSettings() once per row. The column names and types here
// must match the QFETCH lines there.
void TestSettings::loadSettings_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    auto row = [](const char* name, const QByteArray& content, const QByteArray& expected) {
        QTest::newRow(name) << true << content << expected;
    };
    row("exact value", "[DB_SETTINGS]\nDBNAME=contacts.db\n", "contacts.db");
    row("14 characters", "[DB_SETTINGS]\nDBNAME=abcdefghij.mdb\n", "abcdefghij.mdb");
    row("40 characters kept whole", "[DB_SETTINGS]\nDBNAME=a-long-name-of-forty-characters-00000.db\n",
        "a-long-name-of-forty-characters-00000.db");
    // Added without the helper because row() sets fileExists to true. A missing file must give an
    // empty name and no exception.
    QTest::newRow("missing file") << false << QByteArray() << QByteArray();
    row("empty file", "", "");
    row("missing section", "[OTHER]\nDBNAME=x.db\n", "");
    row("missing key", "[DB_SETTINGS]\nDBFILE=x.db\n", "");
    row("empty value", "[DB_SETTINGS]\nDBNAME=\n", "");
    row("blank value", "[DB_SETTINGS]\nDBNAME=   \n", "");
    row("CRLF with byte-order mark", "\xEF\xBB\xBF[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n", "contacts.db");
    row("lone CR line ends", "[DB_SETTINGS]\rDBNAME=contacts.db\rOTHER=x\r", "contacts.db");
    row("no line end at all", "[DB_SETTINGS]\nDBNAME=last.db", "last.db");
    row("other letter case", "[db_Settings]\ndbname=x.db\n", "x.db");
    row("blanks around names and value", "  [ DB_SETTINGS ]  \n\t DBNAME \t=  my file.db \t\n", "my file.db");
    row("double quotes", "[DB_SETTINGS]\nDBNAME=\"my file.db\"\n", "my file.db");
    row("single quotes", "[DB_SETTINGS]\nDBNAME='x.db'\n", "x.db");
    row("unmatched quotes kept", "[DB_SETTINGS]\nDBNAME=\"x.db'\n", "\"x.db'");
    row("comment lines", "; DBNAME=no.db\n[DB_SETTINGS]\n;DBNAME=wrong.db\nDBNAME=right.db\n", "right.db");
    row("key of another section ignored",
        "[OTHER]\nDBNAME=wrong.db\n[DB_SETTINGS]\nDBNAME=right.db\n[MORE]\nDBNAME=x\n", "right.db");
    row("first key wins", "[DB_SETTINGS]\nDBNAME=first.db\nDBNAME=second.db\n", "first.db");
    // The search stops at the first [DB_SETTINGS] even though it has no DBNAME, so the second
    // section's key is not used and the result is empty.
    row("first section wins", "[DB_SETTINGS]\nOTHER=1\n[DB_SETTINGS]\nDBNAME=second.db\n", "");
    row("value with equals sign", "[DB_SETTINGS]\nDBNAME=a=b.db\n", "a=b.db");
    row("UTF-8 name", "[DB_SETTINGS]\nDBNAME=mga-kontak-ñ.db\n", "mga-kontak-ñ.db");
    row("subfolder with backslash", "[DB_SETTINGS]\nDBNAME=data\\contacts.db\n", "data\\contacts.db");

    // Saved as "Unicode" by a Windows editor: UTF-16 after a byte-order mark.
    const auto utf16 = [](const char* text, bool bigEndian) {
        QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        // Iterates over UTF-16 code units, not characters, so an emoji outside the basic plane
        // passes through as two surrogates and yields four bytes.
        for (const QChar c : QString::fromUtf8(text)) {
            const char16_t unit = c.unicode();
            // The byte order follows the mark: Ñ (U+00D1) becomes D1 00 in little-endian and 00 D1
            // in big-endian.
            bytes += char(bigEndian ? unit >> 8 : unit & 0xFF);
            bytes += char(bigEndian ? unit & 0xFF : unit >> 8);
        }
        return bytes;
    };
    row("UTF-16LE", utf16("[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n", false), "contacts.db");
    row("UTF-16BE", utf16("[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n", true), "contacts.db");
    row("UTF-16LE, letters beyond ASCII and a pair of surrogates",
        utf16("; mga kontak\r\n[db_settings]\r\n dbname = \"Ñino 👵🏽.db\"\r\n", false), "Ñino 👵🏽.db");
    row("UTF-16BE, other sections first", utf16("[OTHER]\nDBNAME=no.db\n[DB_SETTINGS]\nDBNAME=kontak.db", true),
        "kontak.db");
    // The raw bytes are 00 D8 (a high surrogate with no partner), 62 00 (b) and a single 0A. The
    // surrogate and the odd byte each turn into U+FFFD, and the b between them survives.
    row("UTF-16LE, a lone surrogate and a last odd byte",
        utf16("[DB_SETTINGS]\nDBNAME=a", false) + QByteArray::fromHex("00d862000a"), "a\uFFFDb\uFFFD");
    // Explicit lengths keep the NUL, where a plain literal would end at it. mid(2) drops the
    // second byte-order mark, which would otherwise land inside the value.
    row("UTF-16LE, a NUL in the value is kept for the opener to refuse",
        utf16("[DB_SETTINGS]\nDBNAME=a", false) + QByteArray("\0\0", 2) + utf16("b.db\n", false).mid(2),
        QByteArray("a\0b.db", 6));
    row("UTF-16 without byte-order mark is not UTF-16", utf16("[DB_SETTINGS]\nDBNAME=x\n", false).mid(2), "");
}

void TestSettings::loadSettings()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    ProgramFolder folder;
    if (fileExists)
        folder.writeSettings(content.toStdString());
    // A stale value makes the rows that expect an empty name meaningful: they fail if
    // LoadSettings() leaves the global untouched.
    strDBName = "left over from before";
    LoadSettings();
    QCOMPARE(QByteArray::fromStdString(strDBName), expected);
}

void TestSettings::secondRunReplacesLongerValue()
{
    ProgramFolder folder;
    folder.writeSettings("[DB_SETTINGS]\nDBNAME=a-much-longer-database-name.db\n");
    LoadSettings();
    folder.writeSettings("[DB_SETTINGS]\nDBNAME=b.db\n");
    LoadSettings();
    QCOMPARE(strDBName, std::string("b.db"));
}

void TestSettings::unreadableSettingsFileThrows()
{
    ProgramFolder folder;
    // A directory under the file's name exists but cannot be read as a file, which separates this
    // case from the missing file.
    std::filesystem::create_directory(folder.file("AppConfig.ini"));
    QVERIFY_THROWS_EXCEPTION(ProfileError, LoadSettings());
}

// A long file is read to its end; one beyond the bound is refused whole,
// not read into memory without limit.
void TestSettings::sizeIsBounded()
{
    ProgramFolder folder;
    // Ten MiB of semicolons form one comment line, so the section after it is found only if
    // reading goes on to the end. kMaxProfileBytes must stay above this size.
    const std::string filler(std::size_t{10} * 1024 * 1024, ';');
    folder.writeSettings(filler + "\n[DB_SETTINGS]\nDBNAME=far.db\n");
    LoadSettings();
    QCOMPARE(strDBName, std::string("far.db"));

    // The filler alone reaches the bound and the 29 bytes after it go past it, whatever the
    // constant's value.
    folder.writeSettings(std::string(kMaxProfileBytes, ';') + "\n[DB_SETTINGS]\nDBNAME=far.db\n");
    try {
        LoadSettings();
        QFAIL("a settings file beyond the bound was read");
    } catch (const ProfileError& error) {
        QCOMPARE(error.code(), EFBIG);
        QVERIFY2(std::string(error.what()).find("AppConfig.ini") != std::string::npos, error.what());
    }
}

// SERVER is read as DBNAME is: any letter case, blanks and one pair of quotes
// dropped; a later run without it forgets the earlier server.
void TestSettings::serverIsReadLikeTheName()
{
    ProgramFolder folder;
    // The value itself holds a blank and an equals sign, so only the first equals sign may split
    // the line.
    folder.writeSettings("[db_settings]\r\nDBNAME=contacts.db\r\n  server = \"host=/run/pg dbname=office\"  \r\n");
    LoadSettings();
    QCOMPARE(strDBName, std::string("contacts.db"));
    QCOMPARE(strServer, std::string("host=/run/pg dbname=office"));
    folder.writeSettings("[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n");
    LoadSettings();
    QCOMPARE(strServer, std::string());
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
