#include "ListBench.h"

#include "Bench.h"
#include "ContactDatabase.h"
#include "Floors.h"
#include "ProgramDirectory.h"
#include "frmContacts.h"

#include <QAbstractItemView>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace bench {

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
    }
    SetMessagePresenter(previous);
    OverrideProgramDirectory({});
    return figures;
}
} // namespace bench
