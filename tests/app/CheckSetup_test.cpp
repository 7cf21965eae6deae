/*
 * Drives the main window, its delegate and the preferences dialog over a SetupWorld, and looks at
 * when the setup checks run and when their window appears. A test builds the world first, then an
 * App pointing into it, then triggers a menu action, a button or a launch. There are two waits:
 * idle() for the controller's operations and checksEnded() for the check run, whose outcome is
 * read through the delegate. Windows are looked up among the application's top-level widgets, so
 * one left open by an earlier App would be found by a later lookup.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTableWidget>

#include "app/AppDelegate.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "setup/SetupChecks.h"
#include "support/AlertRecorder.h"
#include "support/Await.h"
#include "support/SetupWorld.h"
#include "support/WaitFor.h"
#include "ui/CheckSetupWindow.h"
#include "ui/PrefsViewController.h"
#include "ui/ViewController.h"
#include "ui_CheckSetupWindow.h"
#include "ui_PrefsViewController.h"
#include "ui_ViewController.h"

using testing_support::SetupWorld;

namespace {
// Found by type and visibility: a window that was closed but still exists counts as absent, and
// the result is then null.
template <typename Window>
Window* shown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// The main window and its delegate over a SetupWorld. The counter's
// interface sits at an address of its own, so that port 1818 is free there.
struct App {
    explicit App(SetupWorld& world)
    {
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.119"));
        Services services;
        services.installation = world.installation;
        services.backOffice = world.backOffice.get();
        services.interfaces = &interfaces;
        window = std::make_unique<ViewController>(std::move(services));
        delegate = std::make_unique<AppDelegate>(*qApp, *window);
    }
    // Lets a run finish before the delegate that owns it goes; a timeout here is ignored.
    // Preferences windows left over are deleted by hand, so that the next App does not find them.
    ~App()
    {
        (void)testing_support::waitFor([&] { return !delegate->setupChecks().running(); });
        delegate.reset();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<PrefsViewController*>(widget))
                delete widget;
    }
    // True at once when no run is going, so it does not show that one was started: running() is
    // asked for that. False means the wait timed out.
    bool checksEnded()
    {
        return testing_support::waitFor([&] { return !delegate->setupChecks().running(); });
    }
    bool idle() { return testing_support::waitUntilIdle(window->controller().operations()); }

    // Declared first because the window is given its address, and the delegate refers to the
    // window in turn: members are destroyed in reverse order, so each outlives its user.
    FixedInterfaces interfaces;
    std::unique_ptr<ViewController> window;
    std::unique_ptr<AppDelegate> delegate;
};

setup::CheckResult::Mark mark(App& app, setup::Check check)
{
    return app.delegate->setupChecks().result(check).mark;
}
}  // namespace

TEST(CheckSetup, TheMenuAndPreferencesOpenTheWindowAndRunTheChecks)
{
    // The world comes before the App in each test, so that its back office is still there while
    // the App's destructor waits for a run.
    SetupWorld world;
    testing_support::AlertRecorder dialogs;
    App app(world);
    ASSERT_EQ(shown<CheckSetupWindow>(), nullptr);

    app.window->ui().actionCheckSetup->trigger();
    CheckSetupWindow* window = shown<CheckSetupWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(app.delegate->setupChecks().running());
    ASSERT_TRUE(app.checksEnded());
    EXPECT_EQ(window->ui().checkSetupStatus->text(), "Every check passed.");
    window->close();
    EXPECT_EQ(shown<CheckSetupWindow>(), nullptr);

    app.delegate->showPreferences();
    PrefsViewController* prefs = shown<PrefsViewController>();
    ASSERT_NE(prefs, nullptr);
    prefs->ui().checkSetupButton->click();
    ASSERT_NE(shown<CheckSetupWindow>(), nullptr);
    EXPECT_TRUE(app.delegate->setupChecks().running());
    ASSERT_TRUE(app.checksEnded());
    shown<CheckSetupWindow>()->close();
}

// A Save runs the checks without a window; it opens only when one fails.
// What it logs of the failure, and the report, hold no secret.
TEST(CheckSetup, SavingPreferencesChecksQuietlyAndShowsOnlyAFailure)
{
    SetupWorld world;
    testing_support::AlertRecorder dialogs;
    App app(world);
    tamsel::LogCapture log;

    app.delegate->showPreferences();
    ASSERT_TRUE(app.idle());
    shown<PrefsViewController>()->ui().saveButton->click();
    // Waits for the save alone. The checks it starts are not among the controller's operations, so
    // they are still running afterwards.
    ASSERT_TRUE(app.idle());
    EXPECT_EQ(shown<PrefsViewController>(), nullptr);
    EXPECT_TRUE(app.delegate->setupChecks().running());
    ASSERT_TRUE(app.checksEnded());
    EXPECT_EQ(mark(app, setup::Check::backOffice), setup::CheckResult::Mark::passed);
    EXPECT_EQ(shown<CheckSetupWindow>(), nullptr) << "nothing failed, so nothing opens";

    // The refusal echoes the App ID, as a server might, so it would reach the log and the report
    // if it were passed on as received. The log line expected below has "(App ID)" in its place.
    world.server.setCannedReply(testing_support::FakeBackOffice::Endpoint::objectRecords,
                                {401, R"({"message":"Invalid API key )" + SetupWorld::kAppID.toStdString() + "\"}"});
    app.delegate->showPreferences();
    ASSERT_TRUE(app.idle());
    shown<PrefsViewController>()->ui().saveButton->click();
    ASSERT_TRUE(app.idle());
    ASSERT_TRUE(app.checksEnded());
    CheckSetupWindow* window = shown<CheckSetupWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ui().checkRows->item(2, 0)->text(), "✘ Failed");
    EXPECT_TRUE(
        log.contains("Setup check failed: Back office: The back office refused the App ID for application "
                     "5e1f2a3b4c5d6e7f80912a3b (401: Invalid API key (App ID))."));
    // The capture began before the first Save, so this covers the lines of both runs, the passed
    // and the failed.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(SetupWorld::kAppID.toStdString()), std::string::npos) << line;
    window->ui().copyReportButton->click();
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(SetupWorld::kAppID));
    window->close();
}

// Three starts over the same stored preferences; each App is gone before the next, and
// setupChecked() carries over. Without a Client ID it stays empty, so the second start still
// checks. That run fails and is recorded all the same, so the third does not check.
TEST(CheckSetup, TheFirstStartWithSettingsChecksQuietlyOnce)
{
    SetupWorld world;
    testing_support::AlertRecorder dialogs;
    // No such interface: a failure on every platform, so that the window shows the run.
    Preferences::setNetwork(QStringLiteral("en5"));
    {
        // Without a Client ID there is nothing to check yet.
        const QString clientID = Preferences::clientID();
        Preferences::setClientID(QString());
        App app(world);
        app.window->viewDidLoad();
        app.delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(app.idle());
        EXPECT_FALSE(app.delegate->setupChecks().running());
        EXPECT_EQ(Preferences::setupChecked(), "");
        Preferences::setClientID(clientID);
    }
    {
        App app(world);
        app.window->viewDidLoad();
        app.delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(app.idle());
        EXPECT_TRUE(app.delegate->setupChecks().running());
        EXPECT_EQ(shown<CheckSetupWindow>(), nullptr) << "the window waits for a failure";
        ASSERT_TRUE(app.checksEnded());
        ASSERT_NE(shown<CheckSetupWindow>(), nullptr);
        // The preferences name en5, while the App's interfaces hold en0 only.
        EXPECT_EQ(mark(app, setup::Check::counter), setup::CheckResult::Mark::failed);
        EXPECT_FALSE(Preferences::setupChecked().isEmpty());
    }
    {
        App app(world);
        app.window->viewDidLoad();
        app.delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(app.idle());
        EXPECT_FALSE(app.delegate->setupChecks().running()) << "a later start does not check again";
    }
}
