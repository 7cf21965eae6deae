// The whole sync through the real main window: log in against the fake back
// office, pick a shoot, start, move the capture application on, stop.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "backoffice/BackOffice.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "flows/ProcessValues.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "support/AlertRecorder.h"
#include "support/CaptureStandIn.h"
#include "support/FakeBackOffice.h"
#include "support/NotificationInbox.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"

using namespace testing_support;

// The timer is stopped and fired by hand against a clock the test moves itself, so the shot time
// comes out exact however slow the machine is. The steps build on each other: the minute spent on
// Look 07 is sent only once the capture folder has moved to Look 08.
TEST(SyncEndToEnd, ALoggedInSyncFollowsTheCaptureFolderIntoTheBackOfficeAndCaptureApplication)
{
    // Settings and the server capture dir are held outside the test's own objects, so values from
    // an earlier test could otherwise show through.
    resetSettings();
    serverCaptureDir::reset();
    const std::string appId = "5a1b2c3d4e5f60718293a4b5";
    const std::string restKey = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
    Preferences::setClientID(QString::fromStdString(appId));
    // An empty string means success. The value stored here is the REST key, which the PUT request
    // further down must carry in its header.
    ASSERT_EQ(testing_support::storeAppID(QString::fromStdString(restKey)), "");
    // Differs from the server's list by one shot each way: Look 06 is missing there and Look 08 is
    // new. That yields one removal and one addition notice.
    Preferences::setSavedShots("shoot-2", {"Look 06", "Look 07"});

    FakeBackOffice server;
    server.setApplication(appId, restKey);
    server.addUser({"studio@example.com", "secret", "token-1", ""});
    server.setShoots(FakeBackOffice::Endpoint::shootList,
                     nlohmann::json::array({{{"id", "shoot-1"}, {"field_12", "Autumn Catalogue"}},
                                            {{"id", "shoot-2"}, {"field_12", "Winter Lookbook"}}}));
    server.setShotRecords("shoot-2", nlohmann::json::array({
                                         {{"id", "rec-07"},
                                          {"field_162", "Look 07"},
                                          {"field_486", ""},
                                          {"field_1000", "2.5"},
                                          {"field_279", "<p>Red coat, front</p>"},
                                          {"field_1019", "<b>outerwear</b>"}},
                                         {{"id", "rec-08"},
                                          {"field_162", "Look 08"},
                                          {"field_486", ""},
                                          {"field_1000", ""},
                                          {"field_279", "Blue scarf"},
                                          {"field_1019", "accessories"}},
                                     }));

    CaptureStandIn standIn;
    // Ends in a slash, while the later move to Look 08 does not; both forms must lead to the shot
    // of that name.
    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 07/");
    standIn.addCollection("Look 07");
    standIn.addCollection("Look 08");
    NotificationInbox notifications;
    ASSERT_TRUE(notifications.isReady());

    Services services;
    // Has to be set before the BackOffice is built from this installation, or its requests would
    // not go to the fake server.
    services.installation.backOfficeBaseURL = server.baseURL();
    BackOffice backOffice(services.installation);
    // Declared before the store, so the directory is deleted only after the journal's database has
    // been destroyed.
    QTemporaryDir outboxDir;
    ledger::JournalStore journalStore(outboxDir.filePath("journal.sqlite"));
    ledger::Journal journal(journalStore);
    journal.open();
    Delivery outbox(backOffice, journal);
    ScriptRunner scripts;
    // The services hold plain pointers to these locals. Moving the struct into the window moves
    // only the pointers, so the objects must outlive the window, which their earlier declaration
    // ensures.
    services.backOffice = &backOffice;
    services.journal = &journal;
    services.outbox = &outbox;
    services.scripts = &scripts;
    services.notifier = &notifications.notifier();
    AlertRecorder dialogs;
    ViewController window(std::move(services));
    window.show();
    window.viewDidLoad();
    auto& ui = window.ui();
    auto idle = [&] { return waitFor([&] { return !window.controller().operations().busy(); }); };
    // Shot time is what this clock says: 5 s pass after each firing.
    qint64 nowMs = 0;
    window.controller().ledger().setClock([&] { return nowMs; });
    // One firing of the timer, run to its end.
    auto tick = [&] {
        // The clock moves on only after the firing's work has ended, so one firing sees a single
        // time: the first runs at 0 ms, the second at 5000 ms.
        window.controller().sync().syncTimerFired();
        const bool ended = idle();
        nowMs += ShotClock::kPeriodMs;
        return ended;
    };
    auto shotId = [&] {
        // There is no record until the shot's data has arrived; the empty id then lets the waits
        // below simply try again.
        const ShotRecord* record = window.controller().ledger().record(window.controller().sync().captureDir());
        return record ? record->id : QString();
    };
    ASSERT_TRUE(idle());

    // 1. Log in.
    ui.emailAddress->setText("studio@example.com");
    QTest::keyClicks(ui.tmPassword, "secret");
    QTest::mouseClick(ui.loginButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return ui.shootTable->model()->rowCount() == 2; }));
    EXPECT_EQ(ui.helloLabel->text(), "Hello studio@example.com!");
    EXPECT_TRUE(ui.loginButton->isHidden());
    EXPECT_FALSE(ui.logoutButton->isHidden());

    // 2. Select the second shoot.
    ui.shootTable->selectRow(1);
    EXPECT_EQ(window.controller().session().selected(), "shoot-2");

    // 3. Start; ticks are driven by hand.
    QTest::mouseClick(ui.startSyncOutlet, Qt::LeftButton);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(dialogs.alerts.empty());
    ASSERT_TRUE(window.controller().sync().syncTimer());
    // Stopped at once, since a real firing between the manual ones would break the count of
    // firings.
    window.controller().sync().syncTimer()->stop();
    ASSERT_TRUE(tick());
    ASSERT_TRUE(waitFor([&] { return shotId() == "rec-07" && notifications.notifications().size() == 2; }));
    // With the first firing this makes twelve, after which the clock stands at 12 × 5000 = 60000
    // ms.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(tick());  // a minute on Look 07

    // 4. The photographer moves on to Look 08.
    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 08");
    // The thirteenth firing, at 60000 ms, finds the new folder and closes Look 07 with 60 seconds.
    ASSERT_TRUE(tick());
    ASSERT_TRUE(waitFor([&] { return shotId() == "rec-08"; }));
    EXPECT_EQ(ui.helloLabel->text(), "Syncing folder Look 08");

    // 5. What reached the capture application, the back office and the desktop.
    EXPECT_EQ(standIn.keywords("Look 07"), std::vector<QString>{"outerwear"});
    EXPECT_EQ(standIn.contentDescription("Look 07"), "Red coat, front");
    // The 2.5 minutes already in field_1000 plus the 1.0 measured give 3.5, written to field_1105.
    // The update is sent in the background, hence the wait.
    ASSERT_TRUE(waitFor([&] { return server.shotRecords("shoot-2")[0].value("field_1105", "") == "3.5"; }));
    std::vector<RecordedRequest> puts;
    for (const auto& request : server.requests())
        if (request.method == "PUT")
            puts.push_back(request);
    // A single PUT shows that the firings during the minute sent nothing and that Look 08, still
    // being shot, has not been reported.
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, "/v1/objects/object_15/records/rec-07");
    EXPECT_EQ(puts[0].header("X-Knack-REST-API-Key"), restKey);
    EXPECT_EQ(puts[0].header("Authorization"), "token-1");
    // Compares the whole body, so an additional field in the update would fail as well.
    EXPECT_EQ(puts[0].jsonBody(), (nlohmann::json{{"field_486", "Complete"}, {"field_1105", "3.5"}}));

    const auto notes = notifications.notifications();
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0].summary, "Tamsel Shot Update.");
    EXPECT_TRUE(notes[0].body.contains("Look 06 was removed"));
    EXPECT_TRUE(notes[0].body.contains("You may need to REMOVE the shot folder"));
    EXPECT_TRUE(notes[1].body.contains("Look 08 was added"));
    EXPECT_TRUE(notes[1].body.contains("You may need to ADD the shot folder"));
    // The saved list has been replaced by the server's, so the same changes are not announced
    // again at the next comparison.
    EXPECT_EQ(Preferences::savedShots("shoot-2"), (QStringList{"Look 07", "Look 08"}));

    // 6. Stop.
    tamsel::LogCapture log;
    QTest::mouseClick(ui.stopSync, Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(ui.helloLabel->text(), "Metadata Syncing Stopped");
    EXPECT_TRUE(ui.stopSync->isHidden());
    EXPECT_FALSE(ui.startSyncOutlet->isHidden());
    EXPECT_TRUE(log.contains("RUNNING last shot block"));
    // Stopping closes the running shot too, which leaves Look 08 as the last folder handled.
    EXPECT_EQ(process::lastCaptureDir, "Look 08");
    // This value belongs to the process and not to the window, so it is cleared for the tests that
    // follow.
    process::reset();
}
