// Minutes booked against time worked: one shot synced for about a minute on the real
// clock and the real 5-second timer, then the capture application moves on
// and the close is read from the outbox. Three cases: (a) a capture
// application that answers at once, (b) one that takes 6 s per script, so
// most firings come while a tick still runs, (c) an alert open for 30 of the
// first minute, so every firing meanwhile is dropped. Runs inside
// script/test-session (keyring, private HOME, capture stand-in).
#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "capture/ScriptRunner.h"
#include "core/Preferences.h"
#include "support/CaptureStandIn.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"
#include "sync/Minutes.h"

using namespace testing_support;

namespace {
// The capture application moves on half-way between two firings, where a
// 5-second look is as likely early as late: 57.5 s after the start.
constexpr qint64 kWorkMs = 57500;

struct Case {
    const char* name;
    double scriptSeconds;
    qint64 alertMs;
};

// Seconds booked to Look 07 for kWorkMs of work.
double bookedSeconds(const Case& c)
{
    resetSettings();
    ControllerHarness h;
    ScriptRunner scripts;
    CaptureStandIn standIn;
    MainController& controller = *h.controller;
    controller.services().scripts = &scripts;
    h.server.setRequireToken(false);
    h.server.setShotRecords("shoot-1", nlohmann::json::array({
                                           {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", "0.0"}},
                                           {{"id", "rec-08"}, {"field_162", "Look 08"}, {"field_1105", "0.0"}},
                                       }));
    Preferences::setClientID(ControllerHarness::kAppOther);
    storeAppID("cccccccc-3333-4ccc-8ccc-cccccccccccc");
    h.logIn();
    controller.session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    controller.rowSelected({0});
    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 07");
    standIn.addCollection("Look 07");
    standIn.addCollection("Look 08");

    controller.startSyncButton();
    QElapsedTimer worked;
    worked.start();
    // The first tick finds Look 07 and reads the records.
    waitFor([&] { return controller.ledger().record("Look 07") != nullptr; }, 30000);
    standIn.setDelaySeconds(c.scriptSeconds);
    if (c.alertMs > 0) {
        // An alert the user leaves open: an operation in flight that long.
        controller.operations().enqueue(&controller, [&c]() -> QCoro::Task<> {
            QTimer open;
            open.setSingleShot(true);
            open.start(static_cast<int>(c.alertMs));
            co_await open;
        });
    }
    waitFor([&] { return worked.elapsed() >= kWorkMs; }, kWorkMs + 10000);
    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 08");
    const qint64 movedAt = worked.elapsed();
    // The close happens at the next tick that asks the capture application.
    waitFor(
        [&] {
            return h.outbox->find("rec-07").has_value() || h.server.shotRecords("shoot-1")[0]["field_1105"] != "0.0";
        },
        60000);
    const std::optional<ShotUpdate> waiting = h.outbox->find("rec-07");
    const QString total =
        waiting ? waiting->minutes : QString::fromStdString(h.server.shotRecords("shoot-1")[0]["field_1105"]);
    controller.sync().syncTimer()->stop();
    standIn.setDelaySeconds(0);
    std::printf("  %s: moved on after %.1f s of work\n", c.name, movedAt / 1000.0);
    return minutes::read(total) * 60.0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Preferences::openStore();
    const Case cases[] = {
        {"(a) capture application answering at once", 0.0, 0},
        {"(b) capture application taking 6 s per script", 6.0, 0},
        {"(c) an alert open for 30 of the 60 s", 0.0, 30000},
    };
    std::printf("booked time against %.1f s worked on one shot (goal: within 5 s)\n", kWorkMs / 1000.0);
    for (const Case& c : cases) {
        const double booked = bookedSeconds(c);
        std::printf("%s: %.1f s booked, %+.1f s\n", c.name, booked, booked - kWorkMs / 1000.0);
    }
    return 0;
}
