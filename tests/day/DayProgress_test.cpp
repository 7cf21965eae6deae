/*
 * Checks the day's projection, and the texts made from it, against days worked out by hand.
 * Helpers build a shot list and a journal of work stretches, tied together by the same record ids
 * and names. Each row of the table goes through computeDay with its own time of day, and the done
 * count, pace, projected wrap, standing and finished line are compared. Separate tests cover the
 * quantiles, the wrap report and a wrap after midnight.
 */
#include "day/DayProgress.h"

#include <gtest/gtest.h>

#include <QDate>
#include <ostream>

namespace {
// A fixed day keeps the expected times independent of the date of the run. It must stay above
// kLunchDay, whose initialiser uses it through stretch and at.
const QDate kDay(2027, 1, 4);

// Gives a local time on the fixed day, moved by whole days: an offset of -1 is 3 January. The
// clock text needs two-digit hours, as in 09:00.
QDateTime at(const char* clock, int dayOffset = 0)
{
    return QDateTime(kDay.addDays(dayOffset), QTime::fromString(QString::fromLatin1(clock), QStringLiteral("HH:mm")));
}

// Shots "Look 1" … "Look n" (records "rec-1" …); those numbered in `complete` are Complete.
std::vector<shots::ShotState> shootOf(int count, std::initializer_list<int> complete,
                                      std::optional<std::size_t> captures = std::nullopt)
{
    std::vector<shots::ShotState> list;
    for (int i = 1; i <= count; ++i) {
        shots::ShotState state;
        state.shot.recordId = QStringLiteral("rec-%1").arg(i);
        state.shot.name = QStringLiteral("Look %1").arg(i);
        // Every shot gets the same figure, so 10 shots with 2 each add up to the 20 captures of
        // the first row. Without a value the progress line has no captures part.
        state.captures = captures;
        list.push_back(state);
    }
    // Shots are numbered from 1 as in their names, so Look 3 is element 2. The numbers must lie
    // between 1 and count, because the index is not checked.
    for (const int done : complete)
        list[static_cast<std::size_t>(done - 1)].shot.status = QStringLiteral("Complete");
    return list;
}

// A stretch of `minutes` on shot `look` (0: a folder that is no shot) from the clock time.
ledger::JournalEntry stretch(int look, const char* from, int minutes, int dayOffset = 0,
                             ledger::JournalEntry::State state = ledger::JournalEntry::State::confirmed)
{
    // The counter runs on across calls, so entries built for different rows never share an id.
    static qint64 nextId = 1;
    ledger::JournalEntry entry;
    entry.id = nextId++;
    entry.folder = look > 0 ? QStringLiteral("Look %1").arg(look) : QStringLiteral("Test shots");
    // For look 0 the record id and shot name stay empty, which marks time spent in a folder that
    // belongs to no shot.
    if (look > 0) {
        entry.recordId = QStringLiteral("rec-%1").arg(look);
        entry.shotName = entry.folder;
    }
    // Journal times are in UTC while the table's times are local. Both name the same instants, so
    // they still compare correctly.
    entry.from = at(from, dayOffset).toUTC();
    entry.until = entry.from.addSecs(minutes * 60);
    // Twelve periods make a minute, so a stretch of 10 minutes has 120.
    entry.periods = minutes * 12;
    entry.state = state;
    return entry;
}

// Shots back to back from `from`, each of the given minutes, numbered from `first`.
std::vector<ledger::JournalEntry> backToBack(const char* from, std::initializer_list<int> minutes, int first = 1)
{
    std::vector<ledger::JournalEntry> entries;
    QDateTime start = at(from);
    int look = first;
    for (const int length : minutes) {
        // The running time goes back to clock text because stretch takes its start that way. Only
        // the time of day survives, so a series must not cross midnight: a later stretch would
        // land at the start of the same day. From 09:00, lengths 20 and 16 give 09:00 to 09:20 and
        // 09:20 to 09:36.
        const QString clock = start.time().toString(QStringLiteral("HH:mm"));
        entries.push_back(stretch(look++, clock.toLatin1().constData(), length));
        start = start.addSecs(length * 60);
    }
    return entries;
}

// The first list is taken by value, so it can be extended and returned without changing the
// caller's.
std::vector<ledger::JournalEntry> joined(std::vector<ledger::JournalEntry> a,
                                         const std::vector<ledger::JournalEntry>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the table: the inputs come first, then the expected results. Rows are filled by
// position, so a field that is moved or inserted shifts the values of every row.
struct Day {
    const char* name;
    std::vector<shots::ShotState> shots;
    std::vector<ledger::JournalEntry> journal;
    const char* now;
    const char* plannedWrap;  // "": none
    // In minutes. A pause up to this length counts towards the shot that follows it, a longer one
    // is left out: with 20, the 5 minutes before Look 2 count and the 65-minute lunch does not;
    // with 90 both do.
    int longestPause;
    // Expected, worked out by hand.
    int done;
    // Minutes a shot, as median, lower and upper quartile. Empty when no shot worked on here today
    // is done, even if shots were closed elsewhere.
    std::optional<day::Pace> pace;
    const char* wrap;  // "": no projection
    const char* wrapEarly;
    const char* wrapLate;
    day::Standing standing;
    const char* line;

    // Lets a failing row be reported by its name instead of a dump of its bytes.
    friend std::ostream& operator<<(std::ostream& out, const Day& d) { return out << d.name; }
};

class DayTable : public ::testing::TestWithParam<Day> {};

TEST_P(DayTable, ProjectsTheWrapFromThePaceOfTheDay)
{
    const Day& d = GetParam();
    day::DaySettings settings;
    settings.now = at(d.now);
    // An empty text leaves the planned wrap unset, and the standing is then none.
    if (*d.plannedWrap)
        settings.plannedWrap = QTime::fromString(QString::fromLatin1(d.plannedWrap), QStringLiteral("HH:mm"));
    settings.longestPause = std::chrono::minutes(d.longestPause);
    const day::DayProgress progress = day::computeDay(d.shots, d.journal, settings);

    EXPECT_EQ(progress.planned, static_cast<int>(d.shots.size()));
    EXPECT_EQ(progress.done, d.done);
    // Must stop the test on a mismatch, since the lines below read the computed pace whenever the
    // row expects one.
    ASSERT_EQ(progress.pace.has_value(), d.pace.has_value());
    if (d.pace) {
        EXPECT_DOUBLE_EQ(progress.pace->median, d.pace->median);
        EXPECT_DOUBLE_EQ(progress.pace->fast, d.pace->fast);
        EXPECT_DOUBLE_EQ(progress.pace->slow, d.pace->slow);
    }
    // An invalid time becomes an empty text, the table's mark for no projection.
    const auto clock = [&](const QDateTime& time) { return time.isValid() ? day::clockText(time, settings.now) : ""; };
    EXPECT_EQ(clock(progress.wrap), d.wrap);
    EXPECT_EQ(clock(progress.wrapEarly), d.wrapEarly);
    EXPECT_EQ(clock(progress.wrapLate), d.wrapLate);
    EXPECT_EQ(progress.standing, d.standing);
    EXPECT_EQ(day::progressLine(progress), QString::fromUtf8(d.line));
}

using day::Pace;
using day::Standing;

// Lunch: a folder that is no shot (08:00–08:30, then a 30-minute pause), shots of
// 10 min with 5-minute pauses between them, and a 65-minute lunch before Look 3.
const std::vector<ledger::JournalEntry> kLunchDay = {
    stretch(0, "08:00", 30), stretch(1, "09:00", 10), stretch(2, "09:15", 10),
    stretch(3, "10:30", 10), stretch(4, "10:45", 10),
};

// The wrap is now plus the shots to go times the pace. In TheFirstShotsSlower, 4 shots from 10:16
// take 42 minutes at the median of 10.5, 40 at 10 and 59 at 14.75, which gives 10:58, 10:56 and
// 11:15. Half minutes round up: 2 shots of 48.75 from 11:00 end at 12:37:30, shown as 12:38. The
// row names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Days, DayTable,
    ::testing::Values(
        Day{"NoShotDoneYet", shootOf(10, {}, 2), {stretch(1, "09:00", 30, 0, ledger::JournalEntry::State::running)},
            "09:30", "18:00", 20, 0, std::nullopt, "", "", "", Standing::none,
            "0 of 10 shots done · 20 captures · no projection until a shot is done"},
        // 20, 16, 10, 9, 10, 11 minutes: sorted 9 10 10 11 16 20; median 10.5,
        // quartiles 10 and 11 + .75 × 5 = 14.75; 4 to go from 10:16.
        Day{"TheFirstShotsSlower", shootOf(10, {1, 2, 3, 4, 5, 6}), backToBack("09:00", {20, 16, 10, 9, 10, 11}),
            "10:16", "11:30", 20, 6, Pace{10.5, 10, 14.75}, "10:58", "10:56", "11:15", Standing::ahead,
            "6 of 10 shots done · 10:30 min a shot (10:00–14:45) · wrap ≈ 10:58, 10:56–11:15 · 32 min ahead"},
        // Planned 10:45: 29 minutes hold 2 shots of 10.5, so 2 of the 4 do not fit.
        Day{"BehindThePlan", shootOf(10, {1, 2, 3, 4, 5, 6}), backToBack("09:00", {20, 16, 10, 9, 10, 11}), "10:16",
            "10:45", 20, 6, Pace{10.5, 10, 14.75}, "10:58", "10:56", "11:15", Standing::behind,
            "6 of 10 shots done · 10:30 min a shot (10:00–14:45) · wrap ≈ 10:58, 10:56–11:15 · 13 min behind: about "
            "2 shots too many at this pace"},
        // Look 1: 10 (the 30-minute pause after the test shots is left out), Look 2: 5 + 10,
        // Look 3: 10 (lunch left out), Look 4: 5 + 10. Sorted 10 10 15 15.
        Day{"ALunchBreak", shootOf(6, {1, 2, 3, 4}), kLunchDay, "11:00", "11:25", 20, 4, Pace{12.5, 10, 15},
            "11:25", "11:20", "11:30", Standing::onPlan,
            "4 of 6 shots done · 12:30 min a shot (10:00–15:00) · wrap ≈ 11:25, 11:20–11:30 · on plan"},
        // The same day with pauses up to 90 minutes as work: Look 1 40, Look 2 15, Look 3 75,
        // Look 4 15; sorted 15 15 40 75: median 27.5, quartiles 15 and 40 + .25 × 35.
        Day{"ALunchBreakWithinTheLongestPause", shootOf(6, {1, 2, 3, 4}), kLunchDay, "11:00", "11:25", 90, 4,
            Pace{27.5, 15, 48.75}, "11:55", "11:30", "12:38", Standing::behind,
            "4 of 6 shots done · 27:30 min a shot (15:00–48:45) · wrap ≈ 11:55, 11:30–12:38 · 30 min behind: about "
            "2 shots too many at this pace"},
        Day{"BeforeShotsAreAddedAtNoon", shootOf(8, {1, 2, 3, 4}), backToBack("10:00", {15, 15, 15, 15}), "12:00",
            "", 20, 4, Pace{15, 15, 15}, "13:00", "13:00", "13:00", Standing::none,
            "4 of 8 shots done · 15:00 min a shot · wrap ≈ 13:00"},
        Day{"ShotsAddedAtNoon", shootOf(12, {1, 2, 3, 4}), backToBack("10:00", {15, 15, 15, 15}), "12:00", "", 20, 4,
            Pace{15, 15, 15}, "14:00", "14:00", "14:00", Standing::none,
            "4 of 12 shots done · 15:00 min a shot · wrap ≈ 14:00"},
        Day{"ShotsRemovedAtNoon", shootOf(6, {1, 2, 3, 4}), backToBack("10:00", {15, 15, 15, 15}), "12:00", "", 20, 4,
            Pace{15, 15, 15}, "12:30", "12:30", "12:30", Standing::none,
            "4 of 6 shots done · 15:00 min a shot · wrap ≈ 12:30"},
        // Looks 4–7 were closed on another set: they count as done but give no pace. Yesterday's
        // hour on Look 1 and a discarded half hour are not today's time.
        Day{"ShotsDoneOnAnotherSet", shootOf(10, {1, 2, 3, 4, 5, 6, 7}),
            joined(backToBack("09:00", {12, 12, 12}),
                   {stretch(1, "09:00", 60, -1), stretch(1, "09:36", 24, 0, ledger::JournalEntry::State::discarded)}),
            "10:00", "", 20, 7, Pace{12, 12, 12}, "10:36", "10:36", "10:36", Standing::none,
            "7 of 10 shots done · 12:00 min a shot · wrap ≈ 10:36"},
        Day{"OnlyAnotherSetHasDoneShots", shootOf(10, {4, 5, 6, 7}), {stretch(1, "09:00", 20)}, "09:30", "", 20, 4,
            std::nullopt, "", "", "", Standing::none,
            "4 of 10 shots done · no projection until a shot worked on here today is done"},
        // Seven shots of 10 min from 17:00; at 18:30, 3 to go take until 19:00.
        Day{"APlannedWrapAlreadyPassed", shootOf(10, {1, 2, 3, 4, 5, 6, 7}),
            backToBack("17:00", {10, 10, 10, 10, 10, 10, 10}), "18:30", "18:00", 20, 7, Pace{10, 10, 10}, "19:00",
            "19:00", "19:00", Standing::passed,
            "7 of 10 shots done · 10:00 min a shot · wrap ≈ 19:00 · 60 min behind: the planned wrap 18:00 has passed "
            "with 3 shots to go"},
        // 10, 15, 10, 12 (the last one kept before a read named it): median 11, quartiles
        // 10 and 12 + .25 × 3; finished at 09:47, 43 minutes before the plan.
        Day{"EveryShotDone", shootOf(4, {1, 2, 3, 4}, 5), [] {
                std::vector<ledger::JournalEntry> entries = backToBack("09:00", {10, 15, 10, 12});
                // With the record id gone, only the name still ties this stretch to Look 4. Its 12
                // minutes must count all the same: without them the median would be 10, not 11.
                entries.back().recordId.clear();
                entries.back().state = ledger::JournalEntry::State::kept;
                return entries;
            }(),
            "10:00", "10:30", 20, 4, Pace{11, 10, 12.75}, "", "", "", Standing::ahead,
            "4 of 4 shots done · 20 captures · 11:00 min a shot (10:00–12:45) · every shot done, the last here at "
            "09:47 · 43 min ahead"}),
    [](const ::testing::TestParamInfo<Day>& info) { return std::string(info.param.name); });

// The rank is the fraction times one less than the number of values. For 4 and 8 at 0.75 it is
// 0.75, giving 4 + 0.75 × 4 = 7. For five values it is exactly 3, so the fourth value is returned
// and the outlier 100 has no effect.
TEST(DayProgress, QuartilesInterpolateBetweenRanks)
{
    EXPECT_DOUBLE_EQ(day::quantile({7}, 0.25), 7);
    EXPECT_DOUBLE_EQ(day::quantile({4, 8}, 0.5), 6);
    EXPECT_DOUBLE_EQ(day::quantile({4, 8}, 0.75), 7);
    EXPECT_DOUBLE_EQ(day::quantile({1, 2, 3, 4, 100}, 0.75), 4);
}

TEST(DayProgress, TheWrapReportLineSumsEveryStretchOfToday)
{
    day::DaySettings settings;
    settings.now = at("11:00");
    const day::DayProgress progress = day::computeDay(shootOf(6, {1, 2, 3, 4}), kLunchDay, settings);
    // Worked time is the stretches alone, without pauses but with the test shots: 30 + 4 × 10 = 70
    // minutes. The median is still the pace, which includes short pauses. The last stretch runs
    // from 10:45 to 10:55.
    EXPECT_EQ(day::wrapReportLine(progress),
              "Today: 4 of 6 shots done · 1 h 10 min worked here · median 12:30 min a shot · first stretch 08:00, "
              "last until 10:55");
    // The only stretch is yesterday's, so the shot counts as done while no time is reported for
    // today.
    const day::DayProgress idle = day::computeDay(shootOf(6, {1}), {stretch(1, "09:00", 10, -1)}, settings);
    EXPECT_EQ(day::wrapReportLine(idle), "Today: 1 of 6 shots done · no time measured here today");
}

TEST(DayProgress, AWrapPastMidnightSaysSo)
{
    day::DaySettings settings;
    settings.now = at("22:00");
    // 30 to go at 10 minutes: five hours on.
    const day::DayProgress progress =
        day::computeDay(shootOf(40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
                        backToBack("20:00", {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}), settings);
    // The current time is passed along because the text depends on both dates: the wrap falls on
    // the day after now, so the word tomorrow is added.
    EXPECT_EQ(day::clockText(progress.wrap, settings.now), "03:00 tomorrow");
}
}  // namespace
