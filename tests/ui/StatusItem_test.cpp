#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <tuple>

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
        QString dayProgress = {};
    } cases[] = {
        {"Syncing folder Look 01", "Running on 192.168.1.20",
         "(Syncing folder Look 01) | (Running on 192.168.1.20) | --- | Preferences… | Show Log | Quit Tamsel"},
        {"Metadata Syncing Stopped", "Counter not running",
         "(Metadata Syncing Stopped) | (Counter not running) | --- | Preferences… | Show Log | Quit Tamsel"},
        // An ampersand is shown as written, not taken for a keyboard mnemonic.
        {"3 folders created & 2 previously existed", "Running on 10.0.0.7",
         "(3 folders created & 2 previously existed) | (Running on 10.0.0.7) | --- | Preferences… | Show Log | Quit "
         "Tamsel"},
        // An empty text leaves no blank row behind.
        {"", "Running on 10.0.0.7", "(Running on 10.0.0.7) | --- | Preferences… | Show Log | Quit Tamsel"},
        {"Hello studio@example.org!", "", "(Hello studio@example.org!) | --- | Preferences… | Show Log | Quit Tamsel"},
        // The selected shoot's day under the counter's address.
        {"Syncing folder Look 03", "Running on 10.0.0.7",
         "(Syncing folder Look 03) | (Running on 10.0.0.7) | (23 of 40 shots done · wrap ≈ 17:40) | --- | "
         "Preferences… | Show Log | Quit Tamsel",
         "23 of 40 shots done · wrap ≈ 17:40"},
    };
    for (const auto& c : cases) {
        StatusItem item{QIcon()};
        item.setStatusLine(c.statusLine);
        item.setCounterAddress(c.counterAddress);
        item.setDayProgress(c.dayProgress);
        EXPECT_EQ(menuRows(item.menu()), c.rows);
    }
}

TEST(StatusItem, ANewTextReplacesTheOldAndAnEmptyOneHidesTheRow)
{
    StatusItem item{QIcon()};
    EXPECT_EQ(menuRows(item.menu()), "--- | Preferences… | Show Log | Quit Tamsel");
    item.setStatusLine(QStringLiteral("Metadata Syncing Starting..."));
    item.setStatusLine(QStringLiteral("Syncing folder Look 02"));
    EXPECT_EQ(menuRows(item.menu()), "(Syncing folder Look 02) | --- | Preferences… | Show Log | Quit Tamsel");
    item.setStatusLine(QString());
    EXPECT_EQ(menuRows(item.menu()), "--- | Preferences… | Show Log | Quit Tamsel");
}

TEST(StatusItem, EachCommandAsksForItsOwnAndNoOther)
{
    StatusItem item{QIcon()};
    QSignalSpy preferences(&item, &StatusItem::preferencesRequested);
    QSignalSpy showLog(&item, &StatusItem::showLogRequested);
    QSignalSpy quit(&item, &StatusItem::quitRequested);

    command(item, "preferences")->trigger();
    EXPECT_EQ(std::tuple(preferences.count(), showLog.count(), quit.count()), std::tuple(1, 0, 0));
    command(item, "showLog")->trigger();
    EXPECT_EQ(std::tuple(preferences.count(), showLog.count(), quit.count()), std::tuple(1, 1, 0));
    command(item, "quit")->trigger();
    EXPECT_EQ(std::tuple(preferences.count(), showLog.count(), quit.count()), std::tuple(1, 1, 1));

    // With a menu role, macOS would move them into the application menu and
    // out of the status item's.
    for (const char* name : {"preferences", "showLog", "quit"})
        EXPECT_EQ(command(item, name)->menuRole(), QAction::NoRole) << name;
}

// The menu bar's template image holds black and transparency only, at both
// sizes, so that macOS can draw it in the menu bar's colour; the colour icon
// is for the other desktops. Each platform's icon is the one it gets.
TEST(StatusItem, TheMacOSIconIsATemplateImageAndTheOthersKeepTheirColours)
{
    for (const char* name : {":/tamsel-status-template.png", ":/tamsel-status-template@2x.png"}) {
        SCOPED_TRACE(name);
        const QImage image = QImage(QString::fromLatin1(name)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        int opaque = 0, clear = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) > 0) {
                    EXPECT_EQ(pixel & 0xffffff, 0u) << x << "," << y;
                }
                opaque += qAlpha(pixel) == 255;
                clear += qAlpha(pixel) == 0;
            }
        // A camera's outline, not a blank or a filled square.
        EXPECT_GT(opaque, image.width() * image.height() / 4);
        EXPECT_GT(clear, image.width() * image.height() / 4);
    }

    const QIcon icon = StatusItem::standardIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage drawn = icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    bool coloured = false;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            coloured = coloured || (qAlpha(drawn.pixel(x, y)) > 0 && (drawn.pixel(x, y) & 0xffffff) != 0);
#ifdef Q_OS_MACOS
    EXPECT_TRUE(icon.isMask());
    EXPECT_FALSE(coloured);
#else
    EXPECT_FALSE(icon.isMask());
    EXPECT_TRUE(coloured);
#endif
}
