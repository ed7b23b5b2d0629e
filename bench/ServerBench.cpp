#include "ServerBench.h"

#include "Bench.h"
#include "ContactDatabase.h"
#include "ContactListModel.h"
#include "PeersBench.h"
#include "ProgramDirectory.h"
#include "ServerContacts.h"
#include "frmContacts.h"

#include <libpq-fe.h>

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

Connection Connect(const std::string& connection)
{
    Connection bare(PQconnectdb(connection.c_str()));
    if (PQstatus(bare.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(bare.get()));
    return bare;
}

namespace {
// The bare libpq read of the rows (text results, one PQexecParams), every
// byte summed.
void BareRead(PGconn* bare)
{
    PGresult* rows = PQexecParams(bare, "SELECT IDNo, ConName, ContactNo FROM tblContacts ORDER BY IDNo", 0, nullptr,
                                  nullptr, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(rows) == PGRES_TUPLES_OK;
    std::size_t sum = 0;
    for (int row = 0, count = PQntuples(rows); row < count; ++row)
        for (int column = 0; column < 3; ++column) {
            const char* text = PQgetvalue(rows, row, column);
            for (int i = 0, length = PQgetlength(rows, row, column); i < length; ++i)
                sum += static_cast<unsigned char>(text[i]);
        }
    g_sink = sum;
    PQclear(rows);
    if (!ok)
        throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(bare));
}

// The floor, ReadAllContacts and LoadContacts in rounds, each round on three
// connections of its own, each read once untimed first, then each read
// three times in turns (a shuffled order each time): a round's time of each
// is the best of its three. On this machine a read through another process
// takes either of two speeds (the README gives them), read by read, and
// a connection's server process can keep to the slow one for seconds; the
// best of three on fresh connections compares the three at the same speed.
void ReadsOnFreshConnections(const std::string& connection, int n, int repeats, double& floor, double& readAll,
                             double& load)
{
    constexpr int kAttempts = 3;
    std::vector<double> floors, readAlls, loads;
    std::size_t order[] = {0, 1, 2};
    std::mt19937 shuffle(std::size(order));
    for (int round = 0; round < repeats; ++round) {
        const Connection owned = Connect(connection);
        PGconn* const bare = owned.get();
        ServerContacts store(connection);
        auto readAllContacts = [&] {
            std::size_t sum = 0;
            store.ReadAllContacts([&sum](const ContactRowView& row) {
                sum = SumBytes(SumBytes(SumBytes(sum, row.IDNo), row.ConName), row.ContactNo);
            });
            g_sink = sum;
        };
        frmContacts window;
        QAbstractItemView* const list = StartAndPaint(window);
        auto loadContacts = [&] {
            window.LoadContacts();
            Paint(list);
        };
        const std::pair<std::vector<double>*, std::function<void()>> reads[]
            = {{&floors, [bare] { BareRead(bare); }}, {&readAlls, readAllContacts}, {&loads, loadContacts}};
        BareRead(bare);
        readAllContacts();
        double best[std::size(reads)];
        std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::infinity());
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::shuffle(std::begin(order), std::end(order), shuffle);
            for (const std::size_t i : order)
                best[i] = std::min(best[i], TimeOnce(reads[i].second));
        }
        for (std::size_t i = 0; i < std::size(reads); ++i)
            reads[i].first->push_back(best[i]);
    }
    readAll = RecordInTurns("server: ReadAllContacts", n, readAlls, floors).ratio();
    load = RecordInTurns("server: LoadContacts", n, loads, floors).ratio();
    floor = Record("server: libpq read", n, (Sort(floors), floors), 0).median();
}
} // namespace

// The contacts of a server read three ways at n contacts, in one run, next
// to the bare libpq read of the same rows; then Save and Delete.
void MeasureServer(const std::string& server, int n, int repeats)
{
    const std::string connection = server + " dbname=morlidan_bench";
    {
        PGconn* admin = PQconnectdb((server + " dbname=postgres").c_str());
        PQclear(PQexec(admin, "CREATE DATABASE morlidan_bench"));
        PQfinish(admin);
    }
    Connection owned = Connect(connection);
    PGconn* const floorConnection = owned.get();
    auto run = [floorConnection](const std::string& sql) {
        PGresult* result = PQexec(floorConnection, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        const std::string failure = ok ? "" : PQresultErrorMessage(result);
        PQclear(result);
        if (!ok)
            throw std::runtime_error("the bench server: " + failure);
    };
    run("DROP TABLE IF EXISTS tblContacts");
    run("CREATE TABLE tblContacts (IDNo bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, ConName text, "
        "ContactNo text)");
    run("INSERT INTO tblContacts (ConName, ContactNo) SELECT 'Contact ' || i || ' ' || substr(md5(i::text), 1, 8), "
        "'+63 917 ' || lpad(i::text, 7, '0') FROM generate_series(1, "
        + std::to_string(n) + ") i");
    // The change trigger, as morlidan-newdb --server makes it: without it the
    // program reads the list again after every command.
    run(ServerContacts::kChangeTriggerSql);
    // The bare writes go to a copy of the table: on the program's own, the
    // program would take them for another computer's changes.
    run("DROP TABLE IF EXISTS tblBare");
    run("CREATE TABLE tblBare (LIKE tblContacts INCLUDING ALL)");
    run("INSERT INTO tblBare OVERRIDING SYSTEM VALUE SELECT * FROM tblContacts");
    run("SELECT setval(pg_get_serial_sequence('tblbare', 'idno'), " + std::to_string(n) + ")");
    run("VACUUM ANALYZE tblContacts");
    run("VACUUM ANALYZE tblBare");

    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    std::ofstream(folder / "AppConfig.ini") << "[DB_SETTINGS]\r\nSERVER=" << connection << "\r\n";
    OverrideProgramDirectory(folder);
    YesToAll yes;
    MessagePresenter* previous = SetMessagePresenter(&yes);
    // The bare statements' medians, and each figure's median ratio to them.
    double floor = 0, readAll = 0, load = 0;
    double bareInsert = 0, save = 0, bareDelete = 0, remove = 0;
    {
        ReadsOnFreshConnections(connection, n, repeats, floor, readAll, load);

        frmContacts window;
        QAbstractItemView* const list = StartAndPaint(window);
        // Save and Delete, each the whole command (the click, the list
        // brought up to date, the paint), next to the bare statement in
        // autocommit on the copy of the table.
        auto bare = [floorConnection](const char* sql, const std::vector<std::string>& texts) {
            std::vector<const char*> values;
            values.reserve(texts.size());
            for (const std::string& text : texts)
                values.push_back(text.c_str());
            PGresult* result
                = PQexecParams(floorConnection, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
            const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
            if (!ok)
                throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(floorConnection));
        };
        auto* name = window.findChild<QLineEdit*>(QStringLiteral("txtName"));
        auto* number = window.findChild<QLineEdit*>(QStringLiteral("txtContactNo"));
        auto* saveButton = window.findChild<QPushButton*>(QStringLiteral("btnSave"));
        auto* newButton = window.findChild<QPushButton*>(QStringLiteral("btnNew"));
        auto* deleteButton = window.findChild<QPushButton*>(QStringLiteral("btnDelete"));
        std::vector<double> bareInserts, saves, bareDeletes, removes;
        for (int round = 0; round < repeats; ++round) {
            bareInserts.push_back(TimeOnce([&] {
                bare("INSERT INTO tblBare (ConName, ContactNo) VALUES ($1, $2)", {"Bench Contact", "+63 917 000 0000"});
            }));
            newButton->click();
            name->setText(QStringLiteral("Bench Contact"));
            number->setText(QStringLiteral("+63 917 000 0000"));
            Paint(list); // what New and the typing changed, before the Save is timed
            saves.push_back(TimeOnce([&] {
                saveButton->click();
                Paint(list);
            }));

            // A contact from the middle of the list, another each round.
            const long id = n / 2 + 1 + round;
            bareDeletes.push_back(TimeOnce([&] { bare("DELETE FROM tblBare WHERE IDNo = $1", {std::to_string(id)}); }));
            const int row = window.listModel()->rowOfId(ContactId::Integer(id));
            if (row < 0)
                throw std::runtime_error("no contact to delete in the server's list");
            list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            window.ShowSelected();
            Paint(list);
            removes.push_back(TimeOnce([&] {
                deleteButton->click();
                Paint(list);
            }));
        }
        save = RecordInTurns("server: Save (whole command)", n, saves, bareInserts).ratio();
        remove = RecordInTurns("server: Delete (whole command)", n, removes, bareDeletes).ratio();
        bareInsert = Record("server: bare INSERT and commit", n, (Sort(bareInserts), bareInserts), 0).median();
        bareDelete = Record("server: bare DELETE and commit", n, (Sort(bareDeletes), bareDeletes), 0).median();
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});

    // Peak memory of a start on the server next to one on a contact file of
    // the same rows, each a fresh process.
    const fs::path fileFolder = MakeFolder(folder, n);
    run("TRUNCATE tblContacts");
    {
        PGresult* copy = PQexec(floorConnection, "COPY tblContacts (ConName, ContactNo) FROM STDIN");
        const bool copying = PQresultStatus(copy) == PGRES_COPY_IN;
        PQclear(copy);
        if (!copying)
            throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(floorConnection));
        ContactDatabase file;
        file.openFile((fileFolder / "contacts.db").string());
        std::string chunk;
        file.ReadAllContacts([&](const ContactRowView& row) {
            // The bench's names hold no tab, newline or backslash.
            chunk.append(row.ConName).append("\t").append(row.ContactNo).append("\n");
            if (chunk.size() > (1 << 16)) {
                PQputCopyData(floorConnection, chunk.data(), int(chunk.size()));
                chunk.clear();
            }
        });
        PQputCopyData(floorConnection, chunk.data(), int(chunk.size()));
        PQputCopyEnd(floorConnection, nullptr);
        PGresult* done = PQgetResult(floorConnection);
        const bool copied = PQresultStatus(done) == PGRES_COMMAND_OK;
        PQclear(done);
        if (!copied)
            throw std::runtime_error(std::string("the bench server: ") + PQerrorMessage(floorConnection));
    }
    owned.reset();
    const double filePeak = PeakPerContact(fileFolder);
    const double serverPeak = PeakPerContact(folder);

    std::fprintf(g_out, "\nOn a PostgreSQL server (local socket), %d contacts, ratios to the bare libpq read\n", n);
    std::fprintf(g_out, "  libpq read %.2f ms; ReadAllContacts %.2fx; LoadContacts %.2fx\n", floor, readAll, load);
    std::fprintf(g_out,
                 "  Save, whole (the write, the list brought up to date, the paint) %.2fx the bare "
                 "INSERT and commit (%.2f ms)\n",
                 save, bareInsert);
    std::fprintf(g_out, "  Delete, whole %.2fx the bare DELETE and commit (%.2f ms)\n", remove, bareDelete);
    std::fprintf(g_out, "  peak bytes per contact while the list is filled: contact file %.0f, server %.0f (%.2fx)\n",
                 filePeak, serverPeak, serverPeak / filePeak);
}
} // namespace bench
