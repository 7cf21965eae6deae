#include "app/AppDelegate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/Log.h"
#include "core/Preferences.h"
#include "core/ProcessValues.h"
#include "counter/CounterServer.h"
#include "counter/InterfaceSource.h"
#include "support/CaptureStandIn.h"
#include "support/CounterClient.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

TEST(AppDelegate, TheQuitLineNamesTheLatestCaptureFolder)
{
    process::reset();
    EXPECT_EQ(AppDelegate::quitLine(), "User quit app ");
    process::lastCaptureDir = "Look 07";
    EXPECT_EQ(AppDelegate::quitLine(), "User quit app Look 07");
    EXPECT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    process::reset();
}

// The quit ends the process at once, while a counter connection still waits
// for the capture application: the quit line is the last line, and nothing of
// the counter follows it.
TEST(AppDelegateDeathTest, AQuitDoesNotWaitForACounterConnection)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::resetSettings();
    // The child is this program run again, so the file is named after the
    // parent, which both sides know.
    const bool child = !::testing::GTEST_FLAG(internal_run_death_test).empty();
    const QString output =
        QDir::temp().filePath(QStringLiteral("tamsel-quit-%1.log").arg(child ? ::getppid() : ::getpid()));
    if (!child)
        QFile::remove(output);
    EXPECT_EXIT(
        {
            testing_support::CaptureStandIn standIn;
            standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 07/");
            standIn.setDelaySeconds(30);
            if (!std::freopen(QFile::encodeName(output).constData(), "w", stdout))
                std::_Exit(2);
            FixedInterfaces interfaces;
            interfaces.add("en0", "127.0.0.1");
            counterServer server({0, &interfaces, nullptr});
            const auto address = server.waitUntilStarted();
            if (!address)
                std::_Exit(3);
            tamsel::LogCapture log;
            const int client = testing_support::connectLoopback(address->port());
            const bool accepted = testing_support::waitFor([&] {
                const auto lines = log.lines();
                return std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("[+] New Channel", 0) == 0; });
            });
            if (client < 0 || !accepted)
                std::_Exit(4);
            process::lastCaptureDir = "Look 07";
            AppDelegate::applicationShouldTerminate();
        },
        ::testing::ExitedWithCode(0), "");
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    file.remove();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "User quit app Look 07");
    for (const QByteArray& line : lines)
        EXPECT_NE(line, "Closing connection");
}
