/*
 * Makes the contact files to measure on, times work on a steady clock, and keeps the finished
 * figures in one list for the whole process. A figure's times have to be sorted, since its median
 * is the middle element and PrintTsv prints the two ends as minimum and maximum. RecordInTurns
 * takes both its series in round order instead, and sorts only after it has paired them. Paint and
 * StartAndPaint drive the window, and CommandTimes runs whole programs through the same Times
 * loop.
 */
#include "Bench.h"

#include "NewDatabase.h"
#include "frmContacts.h"

#include <sqlite3.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace bench {

FILE* g_out = stdout;
volatile std::size_t g_sink;

namespace {
std::vector<Figure> g_figures;
}

void Check(int rc, sqlite3* db)
{
    // A step that succeeds answers SQLITE_ROW or SQLITE_DONE, so one check serves steps as well as
    // opens and execs. The message belongs to db, which must still be open here.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

fs::path MakeFolder(const fs::path& root, int n)
{
    static const char* const first[] = {"Ana",   "Ben", "Cora",  "Dado", "Elma", "Fely",   "Gino", "Hilda",
                                        "Iñigo", "Jun", "Karla", "Lito", "Maya", "Nestor", "Olga", "Pepe"};
    static const char* const last[] = {"Reyes",  "Santos", "Cruz",   "Bautista", "Peña",   "Garcia", "Mendoza",
                                       "Torres", "Ramos",  "Aquino", "Castro",   "Rivera", "Dizon",  "Müller"};
    char name[32];
    std::snprintf(name, sizeof name, "n%d", n);
    fs::path dir = root / name;
    fs::create_directories(dir);
    std::ofstream(dir / "AppConfig.ini") << "[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n";
    if (const std::string failure = CreateContactDatabase(dir / "contacts.db"); !failure.empty())
        throw std::runtime_error(failure);
    sqlite3* db = nullptr;
    Check(sqlite3_open((dir / "contacts.db").c_str(), &db), db);
    // One transaction holds all n rows; otherwise each INSERT would be a commit of its own, and
    // the large files would take far longer to make.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO tblContacts (ConName, ContactNo) VALUES (?1, ?2)", -1, &insert, nullptr),
          db);
    char number[32];
    for (int i = 0; i < n; ++i) {
        char contact[64];
        // The parts turn at different speeds to vary the names: i = 17 takes first[1], last[1],
        // the letter R and 17, which gives Ben Santos R17.
        std::snprintf(contact, sizeof contact, "%s %s %c%d", first[i % 16], last[(i / 16) % 14], 'A' + i % 26, i % 100);
        std::snprintf(number, sizeof number, "+63 9%02d %07d", i % 100, (i * 7919) % 10000000);
        // SQLite copies both texts, as the buffers are written over in the next turn.
        sqlite3_bind_text(insert, 1, contact, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, number, -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return dir;
}

double TimeOnce(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> Times(int repeats, const std::function<void()>& work, const std::function<void()>& prepare)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        if (prepare)
            prepare();
        times.push_back(TimeOnce(work));
    }
    Sort(times);
    return times;
}

void Sort(std::vector<double>& times)
{
    std::sort(times.begin(), times.end());
}

// The vector must be sorted and not empty. An even count gives the upper of the two middle times,
// not their mean: 4 times give sorted[2].
double MedianOf(const std::vector<double>& sorted)
{
    return sorted[sorted.size() / 2];
}

// The reference points into g_figures and holds only until the next figure is recorded, since a
// growing vector may move its elements. roundRatio stays at -1, so the ratio comes from the
// medians, or is 1.0 where the reference is 0.
Figure& Record(std::string measure, long contacts, std::vector<double> times, double reference)
{
    g_figures.push_back({std::move(measure), contacts, std::move(times), reference});
    return g_figures.back();
}

Figure& RecordInTurns(std::string measure, long contacts, std::vector<double> times,
                      const std::vector<double>& reference)
{
    if (times.size() != reference.size() || times.empty())
        throw std::logic_error(measure + ": not one reference time a round");
    std::vector<double> ratios;
    // Paired before anything is sorted. Times 2, 8, 3 against 1, 4, 2 give the ratios 2, 2 and
    // 1.5, whose median is 2, while the ratio of the medians would be 3 / 2 = 1.5.
    for (std::size_t i = 0; i < times.size(); ++i)
        ratios.push_back(times[i] / reference[i]);
    Sort(times);
    Figure& figure = Record(std::move(measure), contacts, std::move(times), MedianOfAll(reference));
    figure.roundRatio = MedianOfAll(std::move(ratios));
    return figure;
}

double MedianOfAll(std::vector<double> values)
{
    Sort(values);
    return MedianOf(values);
}

const std::vector<Figure>& Figures()
{
    return g_figures;
}

void PrintTsv()
{
    std::printf("measure\tcontacts\tmedian_ms\tratio_to_floor\tmin_ms\tmax_ms\n");
    for (const Figure& f : g_figures)
        std::printf("%s\t%ld\t%.3f\t%.3f\t%.3f\t%.3f\n", f.measure.c_str(), f.contacts, f.median(), f.ratio(),
                    f.times.front(), f.times.back());
}

namespace {
// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        // Lets the event go on to the widget, which still has to paint.
        return false;
    }
};
} // namespace

void Paint(QAbstractItemView* view)
{
    // The window paints what changed once its events are handled, as it
    // does for the user; the list is painted here only if it was not then,
    // so that every figure holds one paint of it, never none and never two.
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    QCoreApplication::processEvents();
    view->viewport()->removeEventFilter(&counter);
    // repaint draws before it returns, where update would only queue a paint for later, outside
    // the time being measured.
    if (counter.paints == 0)
        view->viewport()->repaint();
}

QAbstractItemView* StartAndPaint(frmContacts& window)
{
    if (!window.Load())
        throw std::runtime_error("the window could not start");
    window.show();
    auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("listahan"));
    Paint(list);
    return list;
}

long ResidentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    // statm counts in pages: 25600 resident pages of 4096 bytes are 104857600 bytes.
    return resident * sysconf(_SC_PAGESIZE);
}

std::vector<double> CommandTimes(const QString& program, const QStringList& arguments, int runs,
                                 const std::function<void()>& prepare)
{
    return Times(
        runs,
        [&] {
            QProcess child;
            child.setStandardOutputFile(QProcess::nullDevice());
            child.setStandardErrorFile(QProcess::nullDevice());
            child.start(program, arguments);
            // waitForFinished is false for a child that cannot start or runs past two minutes;
            // only then do a crash and a nonzero exit code need their own tests.
            if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                throw std::runtime_error(program.toStdString() + " failed");
        },
        prepare);
}

std::string Cell(double ms, double ratio)
{
    char text[64];
    std::snprintf(text, sizeof text, "%8.2f (%5.2fx)", ms, ratio);
    return text;
}

std::string Cell(const Figure& figure)
{
    return Cell(figure.median(), figure.ratio());
}
} // namespace bench
