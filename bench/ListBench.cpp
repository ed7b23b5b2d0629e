#include "ListBench.h"

#include "Bench.h"
#include "ContactDatabase.h"
#include "ContactListModel.h"
#include "Floors.h"
#include "ProgramDirectory.h"
#include "frmContacts.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace bench {

namespace {
// The longest stretches the window's thread is busy while the list follows
// another connection's change to the last contact, one a round: a timer that
// fires whenever the thread is free measures the gaps between its firings,
// from the write until the change is shown and painted.
std::vector<double> StallsFollowingElsewhere(frmContacts& window, const fs::path& file, int rounds)
{
    auto* const follow = window.findChild<QTimer*>(QStringLiteral("tmrFollow"));
    if (!follow)
        throw std::runtime_error("the window has no tmrFollow");
    // Looked at more often than once a second, so that the rounds take less
    // waiting; each look that finds nothing changed is short.
    follow->setInterval(20);
    ContactListModel* const model = window.listModel();
    Connection other;
    other.open(file.string());
    std::vector<double> stalls;
    for (int round = 0; round < rounds; ++round) {
        const std::string number = "stall " + std::to_string(round);
        other.execute(
            ("UPDATE tblContacts SET ContactNo = '" + number + "' WHERE rowid = (SELECT max(rowid) FROM tblContacts)")
                .c_str());
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0, shownAt = -1;
        QEventLoop loop;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
            const int rows = model->rowCount();
            if (shownAt < 0 && rows > 0 && model->field(rows - 1, ContactListModel::NumberColumn) == number)
                shownAt = now;
            // A little longer, for the paint that follows the rows shown.
            if (shownAt >= 0 && now - shownAt > 50'000'000)
                loop.quit();
            if (now > 30'000'000'000LL)
                loop.quit();
        });
        probe.start();
        loop.exec();
        if (shownAt < 0)
            throw std::runtime_error("the list did not follow another connection's change");
        stalls.push_back(double(longest) / 1e6);
    }
    follow->setInterval(1000);
    return stalls;
}
} // namespace

ListFigures MeasureList(const fs::path& folder, int n, int repeats)
{
    const fs::path file = folder / "contacts.db";
    ListFigures figures;
    OverrideProgramDirectory(folder);
    YesToAll yes;
    MessagePresenter* previous = SetMessagePresenter(&yes);
    {
        // The floor's and the reader's connections are opened again each
        // round and read once untimed: one connection kept for a whole run
        // once read 1.3 times slower than another on the same file, at every
        // read of that run, so no run's figures rest on one connection.
        std::optional<Floor> floor;
        std::optional<ContactDatabase> reader;
        auto reopen = [&] {
            floor.reset();
            reader.reset();
            floor.emplace(file);
            reader.emplace();
            reader->openFile(file.string());
        };
        auto readAll = [&] {
            std::size_t sum = 0;
            reader->ReadAllContacts([&sum](const ContactRowView& r) {
                sum = SumBytes(SumBytes(SumBytes(sum, r.IDNo), r.ConName), r.ContactNo);
            });
            g_sink = sum;
        };
        Floor(file).read(); // the file in the page cache, for everyone alike
        frmContacts window;
        QAbstractItemView* const list = StartAndPaint(window);

        // In turns, one of each a round, so that the machine's ups and downs
        // fall on the floor and on what is compared with it alike.
        const std::pair<const char*, std::function<void()>> reads[] = {
            {"floor", [&] { floor->read(); }},
            {"page cache read", [&] { PageCacheRead(file); }},
            {"open, read, close", [&] { OpenReadClose(file); }},
            {"ReadAllContacts", readAll},
            {"LoadContacts",
             [&] {
                 window.LoadContacts();
                 Paint(list);
             }},
        };
        constexpr std::size_t kReads = std::size(reads);
        std::vector<double> times[kReads];
        // Each round in another order, the same in every run, so that none
        // always follows the same other: the paint of LoadContacts leaves the
        // caches to whatever comes after it.
        std::size_t order[kReads];
        std::iota(std::begin(order), std::end(order), std::size_t(0));
        std::mt19937 shuffle(kReads);
        for (int round = 0; round < repeats; ++round) {
            reopen();
            floor->read();
            readAll();
            std::shuffle(std::begin(order), std::end(order), shuffle);
            for (const std::size_t i : order)
                times[i].push_back(TimeOnce(reads[i].second));
        }
        Figure* const targets[] = {&figures.pageCache, &figures.openReadClose, &figures.readAll, &figures.load};
        for (std::size_t i = 1; i < kReads; ++i)
            *targets[i - 1] = RecordInTurns(reads[i].first, n, times[i], times[0]);
        figures.floor = Record(reads[0].first, n, (Sort(times[0]), times[0]), 0).median();
        std::vector<double> stalls = StallsFollowingElsewhere(window, file, std::min(repeats, 9));
        figures.stall = Record("longest stall following a change elsewhere", n, (Sort(stalls), stalls), figures.floor);
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});
    return figures;
}
} // namespace bench
