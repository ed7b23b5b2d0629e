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
        Floor floor(file);
        floor.read(); // the file in the page cache, for everyone alike
        ContactDatabase reader;
        reader.openFile(file.string());
        frmContacts window;
        QAbstractItemView* const list = StartAndPaint(window);

        // In turns, one of each a round, so that the machine's ups and downs
        // fall on the floor and on what is compared with it alike.
        const std::pair<const char*, std::function<void()>> reads[] = {
            {"floor", [&] { floor.read(); }},
            {"page cache read", [&] { PageCacheRead(file); }},
            {"open, read, close", [&] { OpenReadClose(file); }},
            {"ReadAllContacts",
             [&] {
                 std::size_t sum = 0;
                 reader.ReadAllContacts([&sum](const ContactRowView& r) {
                     sum = SumBytes(SumBytes(SumBytes(sum, r.IDNo), r.ConName), r.ContactNo);
                 });
                 g_sink = sum;
             }},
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
