#pragma once

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QNetworkReply>
#include <QTimeZone>
#include <QTimer>

#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "flows/ProcessValues.h"
#include "support/Await.h"
#include "support/CaptureStandIn.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace testing_support {

// A controller logged in to the fake back office with shoot "shoot-1"
// selected, the capture application stand-in as the runners' program, and
// shot records for Look 07 and Look 08 (Look 07: 2.5 minutes, no status).
class SyncFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        serverCaptureDir::reset();
        h.controller->services().scripts = &scripts;
        // Time is what this clock says: 5 s pass after each tick.
        h.controller->ledger().setClock([this] { return nowMs; }, [this] { return wallAtZero.addMSecs(nowMs); });
        h.server.setRequireToken(false);
        h.server.setShotRecords("shoot-1", nlohmann::json::array({
                                               {{"id", "rec-07"},
                                                {"field_162", "Look 07"},
                                                {"field_486", ""},
                                                {"field_1000", "2.5"},
                                                {"field_279", "<p>Red coat, front</p>"},
                                                {"field_1019", "<b>outerwear</b>"}},
                                               {{"id", "rec-08"},
                                                {"field_162", "Look 08"},
                                                {"field_486", "Shot"},
                                                {"field_1000", "1.0"},
                                                {"field_279", "Blue scarf"},
                                                {"field_1019", "accessories"}},
                                           }));
        Preferences::setClientID(ControllerHarness::kAppOther);
        ASSERT_EQ(testing_support::storeAppID("cccccccc-3333-4ccc-8ccc-cccccccccccc"), "");
        process::captureAppName = "Capture One 11";
        h.logIn();
        h.controller->session().select("shoot-1");
        h.controller->session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
        standIn.setCaptureFolder(captureRoot + "Look 07/");
        standIn.addCollection("Look 07", 2);
        standIn.addCollection("Look 08");
    }
    void TearDown() override
    {
        serverCaptureDir::reset();
        process::reset();
    }

    // The sync's timer (none before the first start) and its refresh gate.
    QTimer* timer() { return h.controller->sync().syncTimer(); }
    RefreshGate& gate() { return h.controller->sync().refreshGate(); }
    ledger::Ledger& ledger() { return h.controller->ledger(); }
    // The record of the folder the sync is on, as the latest read gave it.
    ShotRecord currentShot()
    {
        const ShotRecord* record = ledger().record(controller().sync().captureDir());
        return record ? *record : ShotRecord{};
    }
    MainController& controller() { return *h.controller; }
    RecordingView& view() { return h.view; }

    // Starts the sync and stops its timer: firings are then made by hand.
    void startWithFiringsByHand()
    {
        controller().startSyncButton();
        settle();
        ASSERT_TRUE(timer());
        timer()->stop();
    }
    // An operation in flight until `answered` is set, as an open alert is.
    void holdTheQueueUntil(const bool& answered)
    {
        controller().operations().enqueue(&controller(), [&answered]() -> QCoro::Task<> {
            while (!answered) {
                QTimer later;
                later.setSingleShot(true);
                later.start(5);
                co_await later;
            }
        });
    }
    // A counter connection publishes the capture application's folder, as a
    // polling phone's does; the next tick takes it without running a script.
    void phonePolls(const QString& folder) { serverCaptureDir::set(captureRoot + folder); }
    // One tick, then the replies of any refresh it sent; then 5 s pass.
    void tick()
    {
        ASSERT_FALSE(controller().operations().busy());
        controller().sync().syncTimerFired();
        settle();
        nowMs += ShotClock::kPeriodMs;
    }
    // Waits until every operation has ended, every reply sent so far has
    // been handled, and the outbox has sent what was due.
    void settle()
    {
        // In flight counts a request from the moment it waits for the rate limit.
        ASSERT_TRUE(waitFor([&] {
            return pendingReplies() == 0 && h.backOffice->inFlight() == 0 && !controller().operations().busy() &&
                   h.outbox->idle();
        }));
    }
    // Replies not yet handed to their handlers (delivery follows "finished" directly).
    int pendingReplies() const
    {
        int pending = 0;
        for (const QNetworkReply* reply : h.backOffice->findChildren<QNetworkReply*>())
            pending += reply->isFinished() ? 0 : 1;
        return pending;
    }

    std::vector<RecordedRequest> updates() const
    {
        std::vector<RecordedRequest> puts;
        for (const auto& request : h.server.requests())
            if (request.method == "PUT")
                puts.push_back(request);
        return puts;
    }

    const QString captureRoot = QStringLiteral("/Volumes/Shoot/Capture/");
    qint64 nowMs = 0;
    // The wall clock moves with nowMs.
    const QDateTime wallAtZero = QDateTime(QDate(2026, 5, 4), QTime(9, 0), QTimeZone::utc());
    ControllerHarness h;
    CaptureStandIn standIn;
    ScriptRunner scripts;
};

}  // namespace testing_support
