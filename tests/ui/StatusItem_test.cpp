#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "support/MenuRows.h"
#include "ui/StatusItem.h"

using testing_support::menuRows;

namespace {
QAction* command(StatusItem& item, const char* name)
{
    return item.menu().findChild<QAction*>(QLatin1String(name));
}
}  // namespace

TEST(StatusItem, MenuShowsTheStatusLineAndCounterAddressAboveItsCommands)
{
    const struct {
        QString statusLine;
        QString counterAddress;
        std::string rows;
    } cases[] = {
        {"Syncing folder Look 01", "Running on 192.168.1.20",
         "(Syncing folder Look 01) | (Running on 192.168.1.20) | --- | Preferences… | Quit Tamsel"},
        {"Metadata Syncing Stopped", "Counter not running",
         "(Metadata Syncing Stopped) | (Counter not running) | --- | Preferences… | Quit Tamsel"},
        // An ampersand is shown as written, not taken for a keyboard mnemonic.
        {"3 folders created & 2 previously existed", "Running on 10.0.0.7",
         "(3 folders created & 2 previously existed) | (Running on 10.0.0.7) | --- | Preferences… | Quit Tamsel"},
        // An empty text leaves no blank row behind.
        {"", "Running on 10.0.0.7", "(Running on 10.0.0.7) | --- | Preferences… | Quit Tamsel"},
        {"Hello studio@example.org!", "", "(Hello studio@example.org!) | --- | Preferences… | Quit Tamsel"},
    };
    for (const auto& c : cases) {
        StatusItem item{QIcon()};
        item.setStatusLine(c.statusLine);
        item.setCounterAddress(c.counterAddress);
        EXPECT_EQ(menuRows(item.menu()), c.rows);
    }
}

TEST(StatusItem, ANewTextReplacesTheOldAndAnEmptyOneHidesTheRow)
{
    StatusItem item{QIcon()};
    EXPECT_EQ(menuRows(item.menu()), "--- | Preferences… | Quit Tamsel");
    item.setStatusLine(QStringLiteral("Metadata Syncing Starting..."));
    item.setStatusLine(QStringLiteral("Syncing folder Look 02"));
    EXPECT_EQ(menuRows(item.menu()), "(Syncing folder Look 02) | --- | Preferences… | Quit Tamsel");
    item.setStatusLine(QString());
    EXPECT_EQ(menuRows(item.menu()), "--- | Preferences… | Quit Tamsel");
}

TEST(StatusItem, PreferencesAndQuitAskForTheirCommands)
{
    StatusItem item{QIcon()};
    QSignalSpy preferences(&item, &StatusItem::preferencesRequested);
    QSignalSpy quit(&item, &StatusItem::quitRequested);

    command(item, "preferences")->trigger();
    EXPECT_EQ(preferences.count(), 1);
    EXPECT_EQ(quit.count(), 0);
    command(item, "quit")->trigger();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(preferences.count(), 1);

    // With a menu role, macOS would move them into the application menu and
    // out of the status item's.
    EXPECT_EQ(command(item, "preferences")->menuRole(), QAction::NoRole);
    EXPECT_EQ(command(item, "quit")->menuRole(), QAction::NoRole);
}
