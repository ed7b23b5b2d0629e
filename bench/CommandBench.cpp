/*
 * Times saving, deleting and clearing contacts through the window's own buttons and menu, beside
 * the same writes made as bare SQL statements. MeasureCommands copies a contact file twice, and in
 * each round times a bare write on one copy and the window's command on the other. What a command
 * needs first, such as typed text, a selected row or a refilled table, is done and painted between
 * the timed parts. The times stay in round order until RecordInTurns has paired them, and only
 * then are the bare ones sorted for their own figures.
 */
#include "CommandBench.h"

#include "Bench.h"
#include "ContactDatabase.h"
#include "ContactListModel.h"
#include "ProgramDirectory.h"
#include "frmContacts.h"

#include <sqlite3.h>

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

// The bare writes: the engine alone, on a connection opened once with the
// program's flags and synchronous = FULL, each statement its own commit.
class BareWrites {
public:
    explicit BareWrites(const fs::path& file)
    {
        Check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), m_db);
        // The file has a second connection, the program's own insert, so a held lock is waited for
        // up to 3 seconds before it counts as a failure.
        sqlite3_busy_timeout(m_db, 3000);
        Check(sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr), m_db);
        Check(sqlite3_prepare_v2(m_db, "INSERT INTO tblContacts (ConName, ContactNo) VALUES (?1, ?2)", -1, &m_insert,
                                 nullptr),
              m_db);
        Check(sqlite3_prepare_v2(m_db, "DELETE FROM tblContacts WHERE IDNo = ?1", -1, &m_delete, nullptr), m_db);
    }
    ~BareWrites()
    {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_delete);
        sqlite3_close(m_db);
    }
    void insert()
    {
        // A statement that has run must be reset before it takes new values. That can wait until
        // the next call: outside a transaction the commit is already done when the step returns
        // SQLITE_DONE.
        sqlite3_reset(m_insert);
        sqlite3_bind_text(m_insert, 1, "Bench Contact", -1, SQLITE_STATIC);
        sqlite3_bind_text(m_insert, 2, "+63 917 000 0000", -1, SQLITE_STATIC);
        Check(sqlite3_step(m_insert), m_db);
    }
    void remove(long id)
    {
        sqlite3_reset(m_delete);
        sqlite3_bind_int64(m_delete, 1, id);
        // An id that is not in the table is no error here: the step still ends with SQLITE_DONE,
        // having deleted nothing.
        Check(sqlite3_step(m_delete), m_db);
    }
    void clear() { Check(sqlite3_exec(m_db, "DELETE FROM tblContacts", nullptr, nullptr, nullptr), m_db); }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_delete = nullptr;
};

// Puts every contact of source back into the file's emptied table.
void Refill(sqlite3* db, const fs::path& source)
{
    sqlite3_stmt* attach = nullptr;
    Check(sqlite3_prepare_v2(db, "ATTACH ?1 AS source", -1, &attach, nullptr), db);
    // Bound as a value, the path needs no quoting, whatever characters it has.
    sqlite3_bind_text(attach, 1, source.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(attach), db);
    sqlite3_finalize(attach);
    // SELECT * brings the ids back along with the names and numbers. It relies on both tables
    // having the same columns in the same order, as copies of one file do.
    Check(sqlite3_exec(db, "INSERT INTO tblContacts SELECT * FROM source.tblContacts; DETACH source", nullptr, nullptr,
                       nullptr),
          db);
}
} // namespace

CommandFigures MeasureCommands(const fs::path& root, const fs::path& folder, int n, int repeats)
{
    const fs::path original = folder / "contacts.db";
    char name[32];
    std::snprintf(name, sizeof name, "commands-n%d", n);
    const fs::path own = root / name;
    // Clears away an earlier run's folder, since copy_file throws when its target exists.
    fs::remove_all(own);
    fs::create_directories(own);
    std::ofstream(own / "AppConfig.ini") << "[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n";
    fs::copy_file(original, own / "contacts.db");
    fs::copy_file(original, own / "bare.db");

    CommandFigures figures;
    OverrideProgramDirectory(own);
    YesToAll yes;
    // The presenter is a local object, so the former one is put back once the window is gone.
    MessagePresenter* previous = SetMessagePresenter(&yes);
    {
        // The end of this block destroys the window and closes the connections, before the
        // presenter and the program folder are put back and the files removed.
        BareWrites bare(own / "bare.db");
        ContactDatabase alone; // the program's own insert, on the bare statements' copy
        alone.openFile((own / "bare.db").string());
        frmContacts window;
        QAbstractItemView* const list = StartAndPaint(window);
        auto* name = window.findChild<QLineEdit*>(QStringLiteral("txtName"));
        auto* number = window.findChild<QLineEdit*>(QStringLiteral("txtContactNo"));
        auto* save = window.findChild<QPushButton*>(QStringLiteral("btnSave"));
        auto* add = window.findChild<QPushButton*>(QStringLiteral("btnNew"));
        auto* remove = window.findChild<QPushButton*>(QStringLiteral("btnDelete"));
        auto* clear = window.findChild<QAction*>(QStringLiteral("mnuLinis"));

        // In turns, one of each a round.
        std::vector<double> bareInserts, alones, saves, bareDeletes, removes;
        for (int round = 0; round < repeats; ++round) {
            bareInserts.push_back(TimeOnce([&] { bare.insert(); }));
            alones.push_back(TimeOnce([&] { alone.InsertContact("Bench Contact", "+63 917 000 0000"); }));
            add->click();
            name->setText(QStringLiteral("Bench Contact"));
            number->setText(QStringLiteral("+63 917 000 0000"));
            Paint(list); // what New and the typing changed, before the Save is timed
            saves.push_back(TimeOnce([&] {
                save->click();
                Paint(list);
            }));

            // A contact from the middle of the list, another each round.
            const long id = n / 2 + 1 + round;
            // The same id goes from both copies, and each round moves on by one: n = 1000 starts
            // at 501, then takes 502.
            bareDeletes.push_back(TimeOnce([&] { bare.remove(id); }));
            // Looked up afresh each round, since earlier saves and deletes can shift the rows.
            const int row = window.listModel()->rowOfId(ContactId::Integer(id));
            if (row < 0)
                throw std::runtime_error("no contact to delete in the list");
            list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            window.ShowSelected();
            // Paints the new selection now, so that its cost does not fall into the timed Delete.
            Paint(list);
            removes.push_back(TimeOnce([&] {
                remove->click();
                Paint(list);
            }));
        }
        // These calls must come before the sorting below, which reorders the bare times in place
        // and would pair each command with another round's write.
        figures.insertAlone = RecordInTurns("Save (insert alone)", n, alones, bareInserts);
        figures.save = RecordInTurns("Save (whole command)", n, saves, bareInserts);
        figures.remove = RecordInTurns("Delete (whole command)", n, removes, bareDeletes);
        // Sort returns nothing, so the comma sorts first and then hands over the vector. The
        // reference of 0 makes the ratio 1.0, and the median is taken at once, before another
        // figure can move this one.
        figures.bareInsert = Record("bare INSERT and commit", n, (Sort(bareInserts), bareInserts), 0).median();
        figures.bareDelete = Record("bare DELETE and commit", n, (Sort(bareDeletes), bareDeletes), 0).median();

        // Clear Records: each round starts from the full table, put back
        // untimed (and read again by the window, as the change it is).
        std::vector<double> bareClears, clears;
        ContactDatabase refiller;
        refiller.openFile((own / "contacts.db").string());
        for (int round = 0; round < repeats; ++round) {
            bareClears.push_back(TimeOnce([&] { bare.clear(); }));
            Refill(bare.handle(), original);
            clears.push_back(TimeOnce([&] {
                clear->trigger();
                Paint(list);
            }));
            // Refill adds rows without removing any, so the table has to be empty before it runs.
            refiller.DeleteAllContacts();
            Refill(refiller.connection().handle(), original);
            window.LoadContacts();
            Paint(list);
        }
        figures.clear = RecordInTurns("Clear Records (whole command)", n, clears, bareClears);
        figures.bareClear = Record("bare DELETE all and commit", n, (Sort(bareClears), bareClears), 0).median();
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});
    fs::remove_all(own);
    return figures;
}
} // namespace bench
