#pragma once

// What every part of the benchmark shares: the contact files it measures on,
// the timing, and the figures it records for the tables and the TSV lines.

#include "ShowMessage.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QStringList>

#include <sqlite3.h>

class QAbstractItemView;
class frmContacts;

namespace bench {

namespace fs = std::filesystem;

// Throws the engine's message when rc is a failure.
void Check(int rc, sqlite3* db);

// A program folder with AppConfig.ini and a contact file of n contacts: names
// of about 16 characters and numbers of about 13, some of them not ASCII.
fs::path MakeFolder(const fs::path& root, int n);

// The times of repeats runs of work, in milliseconds, sorted; prepare runs
// before each, untimed.
std::vector<double> Times(int repeats, const std::function<void()>& work, const std::function<void()>& prepare = {});
// One run of work, in milliseconds.
double TimeOnce(const std::function<void()>& work);
double MedianOf(const std::vector<double>& sorted);
void Sort(std::vector<double>& times);

// One measured figure: its times, and the median of what its ratio is to
// (the floor of its size, a bare statement for a command, ...).
struct Figure {
    std::string measure;
    long contacts = 0;
    std::vector<double> times; // sorted
    double reference = 0;
    // The median of its rounds' own ratios, where it was timed round by
    // round beside what it is compared with; else the ratio of the medians.
    double roundRatio = -1;

    double median() const { return MedianOf(times); }
    double ratio() const { return roundRatio >= 0 ? roundRatio : reference > 0 ? median() / reference : 1.0; }
};

// Where the readable tables go: stdout, or stderr when stdout has the TSV.
extern FILE* g_out;
// Every figure of the run, in the order measured.
Figure& Record(std::string measure, long contacts, std::vector<double> times, double reference);
// A figure timed in turns with its reference, times[i] and reference[i] in
// the same round (neither sorted): its ratio is the median of the rounds'
// ratios. This machine has slow spells of a few reads' length; a round's two
// times mostly fall in the same spell, where the medians of the two sides
// may each fall in another.
Figure& RecordInTurns(std::string measure, long contacts, std::vector<double> times,
                      const std::vector<double>& reference);
// The median of values, which it sorts.
double MedianOfAll(std::vector<double> values);
const std::vector<Figure>& Figures();
// Every timed figure, one line each, for machines to check.
void PrintTsv();

// Where sums go, so that no reader can skip its bytes.
extern volatile std::size_t g_sink;
// Adds every byte of the texts to sum.
inline std::size_t SumBytes(std::size_t sum, std::string_view text)
{
    for (const char ch : text)
        sum += static_cast<unsigned char>(ch);
    return sum;
}
// Inline, as the program's own column reads are.
inline std::string_view ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(statement, column))) : std::string_view();
}

// Answers Yes to every question, OK to every message.
class YesToAll : public MessagePresenter {
public:
    MessageAnswer present(std::string_view, MessageStyle style, std::string_view) override
    {
        return style == MessageStyle::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
};

// Handles the window's events, so that it lays out and paints what changed,
// and paints the list where it did not: one paint of it, as the user sees.
void Paint(QAbstractItemView* view);
// Starts the window as the program does, shows it and paints its filled
// list; throws when it cannot start. Returns the list.
QAbstractItemView* StartAndPaint(frmContacts& window);
long ResidentBytes();

// The whole command's times, with its output thrown away.
std::vector<double> CommandTimes(const QString& program, const QStringList& arguments, int runs,
                                 const std::function<void()>& prepare = {});

// "  12.34 ( 1.05x)", a time and its ratio, for the tables.
std::string Cell(double ms, double ratio);
std::string Cell(const Figure& figure);
} // namespace bench
