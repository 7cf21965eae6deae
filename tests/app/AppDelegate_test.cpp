#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "core/Log.h"
#include "core/ProcessValues.h"
#include "counter/InterfaceSource.h"
#include "support/AlertRecorder.h"
#include "support/MenuRows.h"
#include "support/TestSettings.h"
#include "ui/PrefsViewController.h"
#include "ui/StatusItem.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"

TEST(AppDelegate, QuitWritesTheLatestCaptureFolderAndNeverRefuses)
{
    process::reset();
    {
        tamsel::LogCapture log;
        EXPECT_TRUE(AppDelegate::applicationShouldTerminate());
        EXPECT_EQ(log.lines(), std::vector<std::string>{"User quit app "});
    }
    process::lastCaptureDir = "Look 07";
    tamsel::LogCapture log;
    EXPECT_TRUE(AppDelegate::applicationShouldTerminate());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"User quit app Look 07"});
    EXPECT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    process::reset();
}

namespace {
// The host's interface list, switched by the test.
class SwitchableInterfaces : public InterfaceSource {
public:
    std::vector<InterfaceEntry> list() const override { return current->list(); }
    const FixedInterfaces* current = nullptr;
};

PrefsViewController* shownPreferences()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* prefs = qobject_cast<PrefsViewController*>(widget); prefs && prefs->isVisible())
            return prefs;
    return nullptr;
}
}  // namespace

TEST(AppDelegate, StatusItemFollowsTheWindowAndDoesWhatItsMenuDoes)
{
    testing_support::resetSettings();
    testing_support::AlertRecorder dialogs;
    FixedInterfaces noAddress;
    noAddress.addIPv6(QStringLiteral("en0"), QStringLiteral("fe80::1"));
    FixedInterfaces withAddress;
    withAddress.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    SwitchableInterfaces interfaces;
    interfaces.current = &noAddress;
    Services services;
    services.interfaces = &interfaces;

    ViewController window(std::move(services));
    AppDelegate delegate(*qApp, window);
    StatusItem item{QIcon()};
    delegate.attachStatusItem(item, window);
    EXPECT_EQ(testing_support::menuRows(item.menu()),
              "(Welcome! Log in to pick a shoot.) | (Counter not running) | --- | Preferences… | Quit Tamsel");

    // The counter button without an address changes the status line; with
    // one it starts the counter and shows where it runs.
    window.controller().shotCounterButtonClicked();
    interfaces.current = &withAddress;
    window.controller().shotCounterButtonClicked();
    EXPECT_EQ(testing_support::menuRows(item.menu()),
              "(Error starting server. Switch network option in Tamsel -> Preferences.) | (Running on 127.0.0.1) | "
              "--- | Preferences… | Quit Tamsel");

    ASSERT_EQ(shownPreferences(), nullptr);
    item.menu().findChild<QAction*>(QStringLiteral("preferences"))->trigger();
    PrefsViewController* prefs = shownPreferences();
    ASSERT_NE(prefs, nullptr);
    prefs->close();

    QSignalSpy quit(window.ui().actionQuit, &QAction::triggered);
    item.menu().findChild<QAction*>(QStringLiteral("quit"))->trigger();
    EXPECT_EQ(quit.count(), 1);
}
