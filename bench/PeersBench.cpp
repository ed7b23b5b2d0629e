/*
 * Times how long two stock Qt views take to fill from the contact file, and measures the memory
 * that they and the program's own window need per contact. The timings run in this process. For
 * memory, the parent starts a program with a --measure option, and the measuring function prints a
 * single number, which the parent reads from the child's standard output. Those functions must
 * therefore print nothing else there, and report failure through the exit status.
 */
#include "PeersBench.h"

#include "Bench.h"
#include "ContactListModel.h"
#include "ProgramDirectory.h"
#include "frmContacts.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

// A QTreeWidget filled item by item from the bare read, as Qt's examples do.
void FillTreeWidget(QTreeWidget& tree, const fs::path& file)
{
    // The file is opened and closed within each fill, so that cost is part of the time.
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT IDNo, ConName, ContactNo FROM tblContacts", -1, &select, nullptr), db);
    // SQLite gives the integer IDNo as text here. fromUtf8 copies the bytes, which matters because
    // the pointer is good only until the next step.
    auto text = [select](int c) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, c)),
                                 sqlite3_column_bytes(select, c));
    };
    // An item made with the tree as its parent is added to it and owned by it, so nothing here
    // deletes it.
    while (sqlite3_step(select) == SQLITE_ROW)
        new QTreeWidgetItem(&tree, QStringList{text(0), text(1), text(2)});
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(select);
    sqlite3_close(db);
    Paint(&tree);
}

void FillSqlModel(QSqlTableModel& model, QTableView& view)
{
    model.select();
    // select() may fetch only the first batch of rows, so the rest are asked for until none are
    // left.
    while (model.canFetchMore())
        model.fetchMore();
    Paint(&view);
}
} // namespace

double TreeWidgetFill(const fs::path& file, int n, int repeats, double floor)
{
    QTreeWidget tree;
    tree.setColumnCount(3);
    tree.show();
    // FillTreeWidget only appends, so without the clear the rows of one repeat would pile up on
    // those of the last.
    return Record("QTreeWidget", n,
                  Times(
                      repeats, [&] { FillTreeWidget(tree, file); }, [&] { tree.clear(); }),
                  floor)
        .median();
}

// The nested scopes set the order of teardown: the view and model go first, then the database
// handle, and only then is the connection removed by name. Qt warns that a connection is still in
// use if a handle or query outlives it.
double SqlTableModelFill(const fs::path& file, int n, int repeats, double floor)
{
    double median = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(QString::fromStdString(file.string()));
        if (!db.open())
            throw std::runtime_error("QSqlDatabase cannot open the file");
        {
            QSqlTableModel model(nullptr, db);
            model.setTable(QStringLiteral("tblContacts"));
            QTableView view;
            view.setModel(&model);
            view.show();
            median = Record("QSqlTableModel", n,
                            Times(
                                repeats, [&] { FillSqlModel(model, view); },
                                [&] {
                                    // clear() also forgets the table's name, so it is set again
                                    // for the next select().
                                    model.clear();
                                    model.setTable(QStringLiteral("tblContacts"));
                                }),
                            floor)
                         .median();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return median;
}

// A kind other than "ours" or "treewidget" is measured as the table model.
int MeasureMemory(const char* kind, const fs::path& dir)
{
    const fs::path file = dir / "contacts.db";
    long before = 0, after = 0;
    int rows = 0;
    if (std::string(kind) == "ours") {
        OverrideProgramDirectory(dir);
        frmContacts window;
        window.show();
        // Lets the empty window settle first, so that showing it falls in the baseline and not in
        // the contacts' share.
        QCoreApplication::processEvents();
        before = ResidentBytes();
        if (!window.Load())
            return 1;
        Paint(window.findChild<QAbstractItemView*>(QStringLiteral("listahan")));
        after = ResidentBytes();
        rows = window.listModel()->rowCount();
    } else if (std::string(kind) == "treewidget") {
        QTreeWidget tree;
        tree.setColumnCount(3);
        tree.show();
        QCoreApplication::processEvents();
        before = ResidentBytes();
        FillTreeWidget(tree, file);
        after = ResidentBytes();
        rows = tree.topLevelItemCount();
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(QString::fromStdString(file.string()));
        db.open();
        QSqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("tblContacts"));
        QTableView view;
        view.setModel(&model);
        view.show();
        QCoreApplication::processEvents();
        before = ResidentBytes();
        FillSqlModel(model, view);
        // The connection is still open here, so whatever SQLite keeps for it can be in this
        // figure; the tree's fill has closed its own by this point.
        after = ResidentBytes();
        rows = model.rowCount();
    }
    // Growth of 5,000,000 bytes over 20,000 rows prints 250.0. An empty list divides by 1.
    std::printf("%.1f\n", double(after - before) / std::max(rows, 1));
    return 0;
}

// Uses the kernel's high-water mark, which covers the whole life of the process, so it must run in
// one that has done nothing larger before.
int MeasurePeak(const fs::path& dir)
{
    OverrideProgramDirectory(dir);
    frmContacts window;
    window.show();
    QCoreApplication::processEvents();
    const long before = ResidentBytes();
    if (!window.Load())
        return 1;
    Paint(window.findChild<QAbstractItemView*>(QStringLiteral("listahan")));
    long peakKb = 0;
    std::ifstream status("/proc/self/status");
    // Skips the six characters of "VmHWM:"; atol then passes over the blanks and stops at the
    // unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            peakKb = std::atol(line.c_str() + 6);
    // The mark is in units of 1024 bytes: 60,000 of them are 61,440,000 bytes, and over a baseline
    // of 41,440,000 with 20,000 contacts that prints 1000.0.
    std::printf("%.1f\n", double(peakKb * 1024 - before) / std::max(window.listModel()->rowCount(), 1));
    return 0;
}

double PeakPerContact(const fs::path& dir)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--measure-peak"), QString::fromStdString(dir.string())});
    // Waits up to ten minutes. A child that cannot start, or whose window fails to load, ends here
    // too.
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        throw std::runtime_error("peak memory measurement failed in " + dir.string());
    return child.readAllStandardOutput().trimmed().toDouble();
}

double MemoryPerContact(const char* self, const char* kind, const fs::path& dir)
{
    QProcess child;
    child.start(QString::fromLocal8Bit(self),
                {QStringLiteral("--measure-memory"), QString::fromLatin1(kind), QString::fromStdString(dir.string())});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        throw std::runtime_error(std::string("memory measurement failed for ") + kind);
    return child.readAllStandardOutput().trimmed().toDouble();
}
} // namespace bench
