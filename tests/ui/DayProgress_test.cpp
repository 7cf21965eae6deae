/*
 * Checks the day's projection at four levels: the chart drawn from computed figures, the flow that
 * turns shots and journal entries into one line of text, the panel around that flow, and the whole
 * window. The helpers build one fixed morning on kDay, with four shots done and the clock at
 * 10:30, so each expected time can be worked out by hand. Tests change the shot list behind the
 * flow's back and then call somethingChanged(), because the flow reads its sources only when told.
 * Results that need the journal or the settings file arrive through the event loop and are waited
 * for, while checks without a wait require the change to be immediate.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>

#include "core/Preferences.h"
#include "flows/DayProgressFlow.h"
#include "support/AlertRecorder.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"
#include "support/WrapWorld.h"
#include "ui/DayProgressChart.h"
#include "ui/DayProgressPanel.h"
#include "ui/ShotListPanel.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"

using testing_support::waitFor;

namespace {
// One fixed day for every clock time, so no expectation depends on when the test runs.
const QDate kDay(2027, 1, 4);

// Takes a clock time as HH:mm and gives that moment of kDay in local time.
QDateTime at(const char* clock)
{
    return QDateTime(kDay, QTime::fromString(QString::fromLatin1(clock), QStringLiteral("HH:mm")));
}

// Looks are numbered from 1 and the first `complete` of them are done, so shootOf(10, 4) leaves
// six open. The record ids, rec-1 onwards, are the ones morning() uses, and that is what ties a
// journal entry to its shot.
std::vector<shots::ShotState> shootOf(int count, int complete)
{
    std::vector<shots::ShotState> list;
    for (int i = 1; i <= count; ++i) {
        shots::ShotState state;
        state.shot.recordId = QStringLiteral("rec-%1").arg(i);
        state.shot.name = QStringLiteral("Look %1").arg(i);
        // A shot that is not done has an empty status.
        state.shot.status = i <= complete ? QStringLiteral("Complete") : QString();
        list.push_back(state);
    }
    return list;
}

// Looks 1–4 back to back from 09:00, of 10, 20, 10 and 20 minutes: they
// finish at 09:10, 09:30, 09:40 and 10:00; the median is 15, the middle half 10–20.
std::vector<ledger::JournalEntry> morning()
{
    std::vector<ledger::JournalEntry> entries;
    QDateTime from = at("09:00");
    int look = 1;
    for (const int minutes : {10, 20, 10, 20}) {
        ledger::JournalEntry entry;
        entry.id = look;
        entry.recordId = QStringLiteral("rec-%1").arg(look);
        // The increment has to stay in the last use of `look`: the id, the record and the folder
        // of one entry must carry the same number.
        entry.folder = QStringLiteral("Look %1").arg(look++);
        // The entry holds UTC while `from` runs on in local time; both name the same instant, so
        // comparing with at() still works.
        entry.from = from.toUTC();
        entry.until = entry.from.addSecs(minutes * 60);
        // Twelve periods make a minute, five seconds each: the 10-minute look has 120 periods, the
        // 20-minute one 240.
        entry.periods = minutes * 12;
        entry.state = ledger::JournalEntry::State::confirmed;
        entries.push_back(entry);
        from = from.addSecs(minutes * 60);
    }
    return entries;
}

// The largest difference in any one channel, from 0 to 255. Between the dark base (30, 30, 30) and
// the dark highlight (42, 130, 218) the channels differ by 12, 100 and 188, so the distance is
// 188.
int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Whether a line of about `colour` is drawn within a few pixels of the point
// (dashes leave gaps of up to three).
bool inkNear(const QImage& image, QPointF point, QColor colour, QColor background)
{
    // The point is in the widget's logical coordinates and the image in device pixels, so on a
    // scaled screen it has to be multiplied first.
    const qreal ratio = image.devicePixelRatio();
    const int cx = qRound(point.x() * ratio);
    const int cy = qRound(point.y() * ratio);
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const QPoint p(cx + dx, cy + dy);
            if (!image.rect().contains(p))
                continue;
            const QColor pixel = image.pixelColor(p);
            // Both conditions are needed: the pixel must stand out clearly from the background,
            // and must be closer to the wanted colour than to the background. Pixels blended at a
            // line's edge may still count this way.
            if (distance(pixel, background) > 100 && distance(pixel, colour) < distance(pixel, background))
                return true;
        }
    return false;
}

// Looks at the single pixel under the point. The tolerance of 60 stays well under the 100 that
// inkNear asks of ink, so one pixel cannot count as both.
bool blank(const QImage& image, QPointF point, QColor background)
{
    const qreal ratio = image.devicePixelRatio();
    return distance(image.pixelColor(qRound(point.x() * ratio), qRound(point.y() * ratio)), background) <= 60;
}

// A Shot List of the flow's own and the journal's entries, on a clock that stands at 10:30.
struct DayWorld {
    explicit DayWorld(std::chrono::milliseconds tick = std::chrono::milliseconds(0))
    {
        // Runs before the flow is built, since a planned wrap left in the settings for shoot-1
        // would add its "behind" text to the lines the tests compare.
        testing_support::resetSettings();
        list.shootId = QStringLiteral("shoot-1");
        list.readAt = at("10:30");
        list.reading = ShotListState::Reading::read;
        list.shots = shootOf(10, 4);
        flow = std::make_unique<DayProgressFlow>(sources(tick));
    }
    DayProgressFlow::Sources sources(std::chrono::milliseconds tick)
    {
        // The lambdas keep `this`, so a DayWorld has to stay where it was built for as long as its
        // flow lives.
        DayProgressFlow::Sources sources;
        sources.shotList = [this]() -> const ShotListState* { return &list; };
        sources.applicationId = [] { return QStringLiteral("app-1"); };
        sources.entries = [this](QString,
                                 QString shootId) -> QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>> {
            // Counts every call, also for a shoot that has no journal here, so a test can tell a
            // fresh read from a result worked out again from entries already held.
            ++reads;
            std::optional<std::vector<ledger::JournalEntry>> entries;
            // Any other shoot gets an empty optional, which stands for a journal that could not be
            // read and is not the same as a journal without entries.
            if (shootId == QStringLiteral("shoot-1"))
                entries = journal;
            co_return entries;
        };
        sources.now = [] { return at("10:30"); };
        sources.tick = tick;
        return sources;
    }

    ShotListState list;
    std::vector<ledger::JournalEntry> journal = morning();
    int reads = 0;
    // Declared last so that it is destroyed first, while the list and the journal its sources
    // point to still exist.
    std::unique_ptr<DayProgressFlow> flow;
};

// Gives an empty object while the file cannot be opened, so a wait can poll it before the first
// write. Keys such as plannedWrapOf/shoot-1 are single top-level names with a slash in them, not
// nested objects.
QJsonObject settingsFile()
{
    QFile file(Preferences::storePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}
}  // namespace

// The burn-up is drawn in the palette's colours: the done steps, the line to
// the planned wrap and the projection, where the figures put them, and nothing
// above the plan, in light and in dark mode.
TEST(DayProgressChart, DrawsTheDayWhereTheFiguresPutItInLightAndDarkMode)
{
    day::DaySettings settings;
    settings.now = at("10:30");
    settings.plannedWrap = QTime(12, 0);
    // Six shots are left at a median of 15 minutes: 90 minutes from 10:30 gives a wrap at 12:00.
    // At 10 and 20 minutes a shot the range runs from 11:30 to 12:30.
    const day::DayProgress progress = day::computeDay(shootOf(10, 4), morning(), settings);
    ASSERT_TRUE(progress.wrap.isValid());

    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    for (const bool darkMode : {false, true}) {
        SCOPED_TRACE(darkMode ? "dark" : "light");
        DayProgressChart chart;
        if (darkMode)
            chart.setPalette(dark);
        chart.resize(480, 170);
        chart.setProgress(progress);
        // Grabbing renders the widget without showing it, at the size set above; pointAt() then
        // gives positions for that same size.
        const QImage image = chart.grab().toImage();
        const QPalette& colours = chart.palette();
        const QColor base = colours.color(QPalette::Base);
        const QColor done = colours.color(QPalette::Highlight);
        const QColor text = colours.color(QPalette::Text);

        EXPECT_EQ(chart.axisStart(), at("09:00")) << "the day's first stretch";
        EXPECT_EQ(chart.axisEnd(), at("12:30")) << "the slow end of the projection";
        // The done steps: 1 from 09:10 to 09:30, 4 from 10:00 to now.
        EXPECT_TRUE(inkNear(image, chart.pointAt(at("09:20"), 1), done, base));
        EXPECT_TRUE(inkNear(image, chart.pointAt(at("10:15"), 4), done, base));
        // From 0 at 09:00 to 10 at 12:00: 7 at 11:06.
        EXPECT_TRUE(inkNear(image, chart.pointAt(at("11:06"), 7), text, base));
        // From 4 now to 10 at 12:00: 7 at 11:15.
        EXPECT_TRUE(inkNear(image, chart.pointAt(at("11:15"), 7), done, base));
        // Above the plan in the morning nothing is drawn, in the palette's base.
        EXPECT_TRUE(blank(image, chart.pointAt(at("09:30"), 9), base));
        // At 09:45 three looks are done and the plan stands at 2.5, so a height of 5 is clear of
        // both lines.
        EXPECT_TRUE(blank(image, chart.pointAt(at("09:45"), 5), base));
        EXPECT_FALSE(inkNear(image, chart.pointAt(at("09:30"), 9), done, base));
    }
}

TEST(DayProgressFlow, ReadsTheJournalOnceForManyChangesAndNoMoreOftenThanATick)
{
    // With a tick of an hour no second read can fall due while the test runs, so reads stays at 1
    // unless the limit is broken.
    DayWorld world(std::chrono::hours(1));
    for (int i = 0; i < 100; ++i)
        world.flow->somethingChanged();
    // The hundred calls above ran without the event loop turning. The wait lets the single read
    // they add up to finish.
    ASSERT_TRUE(waitFor([&] { return !world.flow->line().isEmpty(); }));
    EXPECT_EQ(world.reads, 1);
    EXPECT_EQ(world.flow->line(), "4 of 10 shots done · 15:00 min a shot (10:00–20:00) · wrap ≈ 12:00, 11:30–12:30");

    // A later change waits for the tick.
    world.flow->somethingChanged();
    // Gives a wrongly scheduled read time to happen before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(world.reads, 1);
    // A planned wrap is taken at once, from the entries read.
    testing_support::await(world.flow->setPlannedWrap(QTime(11, 40)));
    // The wrap at 12:00 is 20 minutes past the planned 11:40. From 10:30 to 11:40 there are 70
    // minutes, enough for four whole shots of 15, and six are left, so two are too many.
    EXPECT_EQ(world.flow->line(),
              "4 of 10 shots done · 15:00 min a shot (10:00–20:00) · wrap ≈ 12:00, 11:30–12:30 · 20 min behind: about "
              "2 shots too many at this pace");
    EXPECT_EQ(world.reads, 1);
}

TEST(DayProgressFlow, ShotsAddedOrRemovedChangeWhatIsPlannedAtOnce)
{
    DayWorld world;
    world.flow->somethingChanged();
    // Waits on the planned count and not on the line, because the line is already filled when the
    // count changes later in the test.
    ASSERT_TRUE(waitFor([&] { return world.flow->progress().planned == 10; }));
    world.list.shots = shootOf(12, 4);
    world.flow->somethingChanged();
    ASSERT_TRUE(waitFor([&] { return world.flow->progress().planned == 12; }));
    // Eight shots are left: 8 × 15 minutes from 10:30 is 12:30, 8 × 10 is 11:50 and 8 × 20 is
    // 13:10.
    EXPECT_EQ(world.flow->line(), "4 of 12 shots done · 15:00 min a shot (10:00–20:00) · wrap ≈ 12:30, 11:50–13:10");
    world.list.shots = shootOf(5, 4);
    world.flow->somethingChanged();
    ASSERT_TRUE(waitFor([&] { return world.flow->progress().planned == 5; }));
    // One shot is left, so the wrap is one median of 15 minutes after 10:30.
    EXPECT_EQ(world.flow->progress().wrap, at("10:45"));

    // Another shoot: nothing of the first stays, and its own journal (none read) says so.
    world.list.shootId = QStringLiteral("shoot-2");
    world.flow->somethingChanged();
    // Checked before the event loop turns: the old shoot's line must go within the call itself,
    // not when the new journal read ends.
    EXPECT_TRUE(world.flow->line().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !world.flow->line().isEmpty(); }));
    // The list still holds five shots with four done, so the count is shown even though there is
    // nothing to project from.
    EXPECT_EQ(world.flow->line(), "4 of 5 shots done · no projection: the time journal could not be read");
}

// The planned wrap typed into the panel is the shoot's: in the settings file,
// read back by the next start, and no other shoot's.
TEST(DayProgressPanel, ThePlannedWrapIsRememberedPerShootAcrossARestart)
{
    {
        // This block is the first run: the panel and its flow are gone at its end, before the file
        // is edited and opened by a second flow.
        DayWorld world;
        DayProgressPanel panel(*world.flow);
        world.flow->somethingChanged();
        ASSERT_TRUE(waitFor([&] { return !world.flow->line().isEmpty(); }));
        EXPECT_EQ(panel.line()->text(), world.flow->line());
        EXPECT_TRUE(panel.plannedWrapField()->text().isEmpty());
        QTest::keyClicks(panel.plannedWrapField(), "7pm");
        EXPECT_EQ(panel.plannedWrapField()->text(), "7") << "only a time of day is taken";
        panel.plannedWrapField()->clear();
        QTest::keyClicks(panel.plannedWrapField(), "11:30");
        QTest::keyClick(panel.plannedWrapField(), Qt::Key_Return);
        // Read straight after the Return key, without a wait. The projected 12:00 is 30 minutes
        // past 11:30, and the 60 minutes up to 11:30 hold four of the six shots left.
        EXPECT_TRUE(panel.line()->text().endsWith(" · 30 min behind: about 2 shots too many at this pace"))
            << panel.line()->text().toStdString();
        // The file may be written later than the line changes, so this one is polled. It must be
        // on disk before the block ends and the file is read back.
        ASSERT_TRUE(waitFor([] { return settingsFile().value("plannedWrapOf/shoot-1").toString() == "11:30"; }));
    }
    // What another run left in the file for another shoot.
    QJsonObject file = settingsFile();
    // Inserted into what the first run wrote, so shoot-1's entry survives the rewrite.
    file.insert("plannedWrapOf/shoot-2", "17:00");
    {
        QFile out(Preferences::storePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(file).toJson());
    }

    // Built by hand because a second DayWorld would reset the settings and lose the very file
    // under test. No journal source is set; only the planned wrap field is looked at from here on.
    ShotListState list;
    list.shootId = QStringLiteral("shoot-1");
    list.readAt = at("10:30");
    list.shots = shootOf(10, 4);
    DayProgressFlow::Sources sources;
    sources.shotList = [&]() -> const ShotListState* { return &list; };
    sources.now = [] { return at("10:30"); };
    sources.tick = std::chrono::milliseconds(0);
    DayProgressFlow flow(sources);
    DayProgressPanel panel(flow);
    flow.somethingChanged();
    // Each switch of shoot is checked without a wait, so the field has to follow within
    // somethingChanged().
    EXPECT_EQ(panel.plannedWrapField()->text(), "11:30");
    list.shootId = QStringLiteral("shoot-2");
    flow.somethingChanged();
    EXPECT_EQ(panel.plannedWrapField()->text(), "17:00");
    list.shootId = QStringLiteral("shoot-3");
    flow.somethingChanged();
    EXPECT_TRUE(panel.plannedWrapField()->text().isEmpty());

    // Cleared, it is gone from the file.
    list.shootId = QStringLiteral("shoot-1");
    flow.somethingChanged();
    panel.plannedWrapField()->clear();
    QTest::keyClick(panel.plannedWrapField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return !settingsFile().contains("plannedWrapOf/shoot-1"); }));
    // Removing one shoot's time must leave the others in the file.
    EXPECT_EQ(settingsFile().value("plannedWrapOf/shoot-2").toString(), "17:00");
}

// In the window: the Shot List's shots and the journal's entries give the
// line above the list, and the status item's menu gets the same line.
TEST(DayProgressPanel, TheWindowShowsTheSelectedShootsDayAndTellsTheStatusItem)
{
    testing_support::AlertRecorder dialogs;
    testing_support::WrapWorld world;
    world.setShots(nlohmann::json::array({
        {{"id", "rec-1"}, {"field_162", "Look 01"}, {"field_486", "Complete"}},
        {{"id", "rec-2"}, {"field_162", "Look 02"}, {"field_486", ""}},
    }));
    Services services = world.windowServices();
    services.journalEntries = [](QString, QString shootId) -> QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>> {
        ledger::JournalEntry entry;
        entry.id = 1;
        entry.shootId = shootId;
        entry.recordId = QStringLiteral("rec-1");
        entry.folder = QStringLiteral("Look 01");
        // Ends at the real current time and not on kDay; 600 seconds are 120 periods of five
        // seconds.
        entry.until = QDateTime::currentDateTimeUtc();
        entry.from = entry.until.addSecs(-600);
        entry.periods = 120;
        entry.state = ledger::JournalEntry::State::confirmed;
        co_return std::optional<std::vector<ledger::JournalEntry>>(std::vector<ledger::JournalEntry>{entry});
    };
    ViewController window(std::move(services));
    // Attached before the window loads, so that no early signal is missed.
    QSignalSpy told(&window, &ViewController::dayProgressChanged);
    window.viewDidLoad();
    window.controller().session().begin({"user-token-1", "studio@example.com"}, Preferences::clientID(), "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    // The row exists only after the session has its shoots and the table has been reloaded, hence
    // the order of these calls.
    window.ui().shootTable->selectRow(0);
    QLabel* line = window.shotListPanel().dayProgress()->line();
    ASSERT_TRUE(waitFor([&] { return line->text().startsWith("1 of 2 shots done"); })) << line->text().toStdString();
    ASSERT_FALSE(told.isEmpty());
    // The signal may have come several times while data arrived, so only its last value has to
    // match the label.
    EXPECT_EQ(told.last().at(0).toString(), line->text());

    window.controller().logoutAction();
    // After logout the status item must be sent an empty line, or it would go on showing the day
    // of a user who has left.
    ASSERT_TRUE(waitFor([&] { return !told.isEmpty() && told.last().at(0).toString().isEmpty(); }));
}
