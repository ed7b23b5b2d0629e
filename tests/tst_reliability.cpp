// What happens to the contact file when things go wrong: a program killed in
// the middle of saving, and two programs writing the same file.
#include "ContactDatabase.h"
#include "TestFiles.h"

#include <sqlite3.h>

#include <QTest>

#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string IntegrityCheck(const std::filesystem::path& file)
{
    Connection connection;
    connection.open(file.string());
    Statement check(connection, "PRAGMA integrity_check");
    std::string result;
    while (check.step())
        result += std::string(check.columnText(0)) + ";";
    return result;
}

// In a child process: saves contacts "saver <n>" for ever, telling the parent
// through the pipe each n whose InsertContact has returned.
[[noreturn]] void SaveForEver(const std::string& file, int first, int toParent)
{
    try {
        ContactDatabase db;
        db.openFile(file);
        for (int n = first;; ++n) {
            db.InsertContact("saver " + std::to_string(n), std::to_string(n) + "-" + std::string(40, 'x'));
            if (write(toParent, &n, sizeof n) != sizeof n)
                _exit(3);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "saver: %s\n", error.what());
        _exit(2);
    }
}
} // namespace

class TestReliability : public QObject {
    Q_OBJECT
private slots:
    void killedWhileSavingKeepsEverySavedContact();
    void secondProgramSeesTheFirstOnesContact();
    void writeWaitsForAShortLockAndSucceeds();
};

void TestReliability::killedWhileSavingKeepsEverySavedContact()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    const std::string file = folder.file("contacts.db").string();
    std::mt19937 random(20261222);
    std::set<int> saved;
    int next = 0;
    int killedMidRun = 0;

    for (int round = 0; round < 40; ++round) {
        int channel[2];
        QCOMPARE(pipe(channel), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            close(channel[0]);
            SaveForEver(file, next, channel[1]);
        }
        close(channel[1]);
        // Once it is saving (its first save has returned), let it save for a
        // random few milliseconds more, then kill it outright.
        int first = 0;
        if (read(channel[0], &first, sizeof first) == sizeof first) {
            saved.insert(first);
            next = std::max(next, first + 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<>(500, 15000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status))
            ++killedMidRun;
        else
            QFAIL(qPrintable(QString("the saver stopped by itself with status %1").arg(WEXITSTATUS(status))));
        int n = 0;
        while (read(channel[0], &n, sizeof n) == sizeof n) {
            saved.insert(n);
            next = std::max(next, n + 1);
        }
        close(channel[0]);
        next += 1; // a save may have been written without being reported
    }
    QCOMPARE(killedMidRun, 40);
    QCOMPARE(IntegrityCheck(file), std::string("ok;"));

    std::set<int> stored;
    for (const ContactRow& row : AllContactsIn(file)) {
        const int n = std::stoi(row.ConName.substr(6));
        QCOMPARE(row.ContactNo, std::to_string(n) + "-" + std::string(40, 'x'));
        QVERIFY2(stored.insert(n).second, "a contact was stored twice");
    }
    qInfo("%zu saves reported in 40 runs", saved.size());
    QVERIFY2(saved.size() >= 40, "a saver never saved: nothing was tried");
    for (int n : saved)
        QVERIFY2(stored.count(n), qPrintable(QString("saved contact %1 is gone").arg(n)));
}

void TestReliability::secondProgramSeesTheFirstOnesContact()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    ContactDatabase first, second;
    first.openFile(folder.file("contacts.db").string());
    second.openFile(folder.file("contacts.db").string());
    QCOMPARE(AllContacts(second), std::vector<ContactRow>{});
    const auto id = first.InsertContact("Ana", "111");
    QCOMPARE(AllContacts(second), (std::vector<ContactRow>{{id.value, "Ana", "111"}}));
    second.UpdateContact(id, {"Ana", "111"}, "Ana Reyes", "111");
    QCOMPARE(AllContacts(first), (std::vector<ContactRow>{{id.value, "Ana Reyes", "111"}}));
}

void TestReliability::writeWaitsForAShortLockAndSucceeds()
{
    ProgramFolder folder;
    folder.makeDefaultDatabase();
    const auto file = folder.file("contacts.db");
    ContactDatabase db;
    db.openFile(file.string());

    Connection other;
    other.open(file.string());
    other.execute("BEGIN IMMEDIATE");
    other.execute("INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ben', '222')");
    std::thread releaser([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.execute("COMMIT");
    });
    const auto id = db.InsertContact("Ana", "111"); // waits for the other's commit, well inside the busy timeout
    releaser.join();
    const auto rows = AllContactsIn(file);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].ConName, std::string("Ben"));
    QCOMPARE(rows[1], (ContactRow{id.value, "Ana", "111"}));
    QCOMPARE(IntegrityCheck(file), std::string("ok;"));
}

QTEST_GUILESS_MAIN(TestReliability)
#include "tst_reliability.moc"
