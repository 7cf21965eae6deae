// The shot list check after each shot-records reply, with its notifications
// delivered as the platform delivers them (off macOS to a notification
// service on the test's session bus).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "support/ControllerHarness.h"
#include "support/NotificationInbox.h"
#include "support/WaitFor.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using testing_support::NotificationInbox;
using testing_support::waitFor;
using json = nlohmann::json;

namespace {

class ShotListCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inbox.isReady()) << "the test session bus must be free of other notification services";
        h.controller->services().notifier = &inbox.notifier();
        h.server.setRequireToken(false);
        Preferences::setClientID(ControllerHarness::kAppOther);
        h.logIn();
        h.controller->session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
        h.controller->rowSelected({0});
        // The Shot List's read of the selection is a read of the shoot like any other.
        ASSERT_TRUE(h.settle());
    }
    void TearDown() override { process::reset(); }

    // One refresh of the shot records whose reply names these shots.
    void refreshWith(const QStringList& names, const std::string& shoot = "shoot-1")
    {
        json records = json::array();
        for (const QString& name : names)
            records.push_back({{"id", "rec-" + name.toStdString()}, {"field_162", name.toStdString()}});
        h.server.setShotRecords(shoot, records);
        if (h.controller->session().selected() != QString::fromStdString(shoot))
            h.controller->session().setShoots(
                h.controller->session().shoots() +
                QList<ShootRow>{{{"shootName", "Other"}, {"shootIdentifier", QString::fromStdString(shoot)}}});
        selectShoot(QString::fromStdString(shoot));
        refresh();
    }
    void selectShoot(const QString& shoot)
    {
        for (int row = 0; row < h.controller->session().shoots().size(); ++row)
            if (h.controller->session().shoots()[row].value("shootIdentifier") == shoot)
                h.controller->rowSelected({row});
        ASSERT_EQ(h.controller->session().selected(), shoot);
    }
    void refresh()
    {
        h.controller->sync().refreshGate().openAtNextCheck();
        h.controller->sync().requestShotDetails(h.controller->session().token());
        ASSERT_TRUE(h.settle());
    }

    // The notifications as "subtitle" lines, once count of them have arrived.
    QStringList notified(size_t count)
    {
        EXPECT_TRUE(waitFor([&] { return inbox.notifications().size() >= count; }));
        QStringList subtitles;
        for (const auto& n : inbox.notifications())
            subtitles << n.body.section(QLatin1Char('\n'), 0, 0);
        return subtitles;
    }

    // The lines that tell of a change begin with a space, which sets them apart from the rest of
    // the log.
    std::vector<std::string> changeLines(const tamsel::LogCapture& log)
    {
        std::vector<std::string> lines;
        for (const std::string& line : log.lines())
            if (line.starts_with(" "))
                lines.push_back(line);
        return lines;
    }

    NotificationInbox inbox;
    ControllerHarness h;
};

TEST_F(ShotListCheckTest, WorkedExample)
{
    Preferences::setSavedShots("shoot-1", {"Look 01", "Look 02", "Look 03"});
    tamsel::LogCapture log;
    refreshWith({"Look 01", "Look 03", "Look 04"});

    EXPECT_EQ(notified(2), QStringList({"Look 02 was removed", "Look 04 was added"}));
    EXPECT_EQ(changeLines(log), (std::vector<std::string>{" Look 02 was removed!", " Look 04 was added"}));
    EXPECT_EQ(Preferences::savedShots("shoot-1"), QStringList({"Look 01", "Look 03", "Look 04"}));
    EXPECT_EQ(h.controller->shotChanges().namesOf("shoot-1"), QStringList({"Look 01", "Look 03", "Look 04"}));
}

TEST_F(ShotListCheckTest, TheNotificationAsDelivered)
{
    Preferences::setSavedShots("shoot-1", {"Look 01"});
    refreshWith({"Look 02"});
    ASSERT_EQ(notified(2).size(), 2);
    const auto notifications = inbox.notifications();
    EXPECT_EQ(notifications[0].summary, "Tamsel Shot Update.");
    EXPECT_EQ(notifications[0].body, "Look 01 was removed\nYou may need to REMOVE the shot folder");
    EXPECT_EQ(notifications[1].body, "Look 02 was added\nYou may need to ADD the shot folder");
#ifndef Q_OS_MACOS
    // The freedesktop notification's own fields.
    const auto& removed = inbox.sink().notifications()[0];
    EXPECT_EQ(removed.actions, QStringList({"ok", "Ok"}));
    EXPECT_EQ(removed.hints.value(QStringLiteral("sound-name")).toString(), "message-new-instant");
    EXPECT_EQ(removed.appName, "Tamsel");
#endif
}

TEST_F(ShotListCheckTest, FirstCheckEverOnlyStores)
{
    tamsel::LogCapture log;
    // Nothing is saved for the shoot yet. Compared with an empty list, both looks would be
    // announced as added, so a first reply has to be stored in silence.
    refreshWith({"Look 01", "Look 02"});
    EXPECT_EQ(Preferences::savedShots("shoot-1"), QStringList({"Look 01", "Look 02"}));

    // Then the same names in another order: still nothing to tell.
    refreshWith({"Look 02", "Look 01"});
    // The order does not count as a change, yet the saved list takes the order of the latest
    // reply.
    EXPECT_EQ(Preferences::savedShots("shoot-1"), QStringList({"Look 02", "Look 01"}));
    // A later change arrives as the only notification, so nothing came before it.
    refreshWith({"Look 02", "Look 01", "Look 03"});
    EXPECT_EQ(notified(1), QStringList({"Look 03 was added"}));
    EXPECT_EQ(changeLines(log), std::vector<std::string>{" Look 03 was added"});
}

TEST_F(ShotListCheckTest, AnEmptyShootRemovesAllAndThenAnnouncesNothing)
{
    Preferences::setSavedShots("shoot-1", {"A", "B", "C", "D", "E"});
    refreshWith({});
    EXPECT_EQ(notified(5),
              QStringList({"A was removed", "B was removed", "C was removed", "D was removed", "E was removed"}));
    EXPECT_EQ(Preferences::savedShots("shoot-1"), QStringList());

    // Nothing to compare with any more: the next reply is only stored.
    inbox.clear();
    refreshWith({"F"});
    refreshWith({"F", "G"});
    EXPECT_EQ(notified(1), QStringList({"G was added"}));
}

TEST_F(ShotListCheckTest, AFailedReplyIsNoShotListAndAnnouncesNothing)
{
    Preferences::setSavedShots("shoot-1", {"Look 01", "Look 02"});
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {500, "<html>down</html>", "text/html"});
    tamsel::LogCapture log;
    refresh();
    EXPECT_EQ(Preferences::savedShots("shoot-1"), QStringList({"Look 01", "Look 02"}));
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No data returned"), 1);

    // Back again with one shot more: that is the only news.
    h.server.clearCannedReply(FakeBackOffice::Endpoint::shotRecords);
    refreshWith({"Look 01", "Look 02", "Look 03"});
    EXPECT_EQ(notified(1), QStringList({"Look 03 was added"}));
    EXPECT_EQ(changeLines(log), std::vector<std::string>{" Look 03 was added"});
}

// A shot list that cannot be saved (the settings file cannot be written) is
// told in the window, once until a save works again, and logged each time.
TEST_F(ShotListCheckTest, AListThatCannotBeSavedIsToldOnce)
{
    // A folder where the file should be: no user, root included, can write it.
    QFile::remove(Preferences::storePath());
    ASSERT_TRUE(QDir().mkpath(Preferences::storePath()));
    tamsel::LogCapture log;
    refreshWith({"Look 01"});
    refreshWith({"Look 01", "Look 02"});
    // Two refreshes fail to save: that makes one alert but, as counted below, two log lines.
    ASSERT_EQ(h.view.alerts.size(), 1u);
    EXPECT_EQ(h.view.alerts[0].message, "Shot list not saved");
    EXPECT_TRUE(h.view.alerts[0].informative.contains(Preferences::storePath()))
        << h.view.alerts[0].informative.toStdString();
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("The shot list was not saved: "); }),
              2);

    // With the folder gone the save works again, which also ends the silence about failures. That
    // save leaves a file at the path, so it has to be removed below before a folder can take its
    // place.
    ASSERT_TRUE(QDir(Preferences::storePath()).removeRecursively());
    refreshWith({"Look 01", "Look 02", "Look 03"});
    EXPECT_EQ(Preferences::savedShots("shoot-1"), QStringList({"Look 01", "Look 02", "Look 03"}));
    QFile::remove(Preferences::storePath());
    ASSERT_TRUE(QDir().mkpath(Preferences::storePath()));
    refreshWith({"Look 01"});
    EXPECT_EQ(h.view.alerts.size(), 2u) << "failing again after a save that worked is news again";
    // Without this the folder would stay where later tests need to write their settings.
    QDir(Preferences::storePath()).removeRecursively();
}

TEST_F(ShotListCheckTest, EachShootIsComparedWithItsOwnList)
{
    tamsel::LogCapture log;
    // With one list shared by both shoots, the switch to shoot-2 would announce two removals and
    // Coat 1 as added, and the switch back the reverse.
    refreshWith({"Look 01", "Look 02"});
    refreshWith({"Coat 1"}, "shoot-2");
    refreshWith({"Look 01", "Look 02"});
    EXPECT_EQ(Preferences::savedShots("shoot-2"), QStringList({"Coat 1"}));
    // Switching shoots told nothing; a real change in the second one is the only news.
    refreshWith({"Coat 1", "Coat 2"}, "shoot-2");
    EXPECT_EQ(notified(1), QStringList({"Coat 2 was added"}));
    EXPECT_EQ(changeLines(log), std::vector<std::string>{" Coat 2 was added"});
}

TEST_F(ShotListCheckTest, DuplicatesAreReportedEachTime)
{
    Preferences::setSavedShots("shoot-1", {"Look 01", "Old", "Old"});
    // The lists are not reduced to distinct names: two "Old" without a counterpart give two
    // removals, and two "New" give two additions.
    refreshWith({"Look 01", "New", "New"});
    EXPECT_EQ(notified(4), QStringList({"Old was removed", "Old was removed", "New was added", "New was added"}));
}

TEST_F(ShotListCheckTest, ARenameIsARemovalAndAnAddition)
{
    Preferences::setSavedShots("shoot-1", {"Look 1"});
    // The saved list holds nothing but names, so there is nothing to link "Look 1" with "Look 01".
    refreshWith({"Look 01"});
    EXPECT_EQ(notified(2), QStringList({"Look 1 was removed", "Look 01 was added"}));
}

}  // namespace
