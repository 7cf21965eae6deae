#include <gtest/gtest.h>

#include "app/AppDelegate.h"
#include "core/Log.h"
#include "core/ProcessValues.h"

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
