#include <gtest/gtest.h>

#include "capture/ServerCaptureDir.h"

TEST(ServerCaptureDir, AValueIsFreshOnceForEachPublication)
{
    serverCaptureDir::reset();
    EXPECT_EQ(serverCaptureDir::takeFresh(), std::nullopt);

    serverCaptureDir::set("/studio/Shot 1");
    EXPECT_EQ(serverCaptureDir::get(), "/studio/Shot 1");  // a plain read leaves it fresh
    EXPECT_EQ(serverCaptureDir::takeFresh(), "/studio/Shot 1");
    EXPECT_EQ(serverCaptureDir::takeFresh(), std::nullopt);
    EXPECT_EQ(serverCaptureDir::get(), "/studio/Shot 1");  // taking it keeps the value

    // The same path from a newer lookup is news again; of two publications
    // between calls the later one is taken.
    serverCaptureDir::set("/studio/Shot 1");
    EXPECT_EQ(serverCaptureDir::takeFresh(), "/studio/Shot 1");
    serverCaptureDir::set("/studio/Shot 2");
    serverCaptureDir::set("/studio/Shot 3");
    EXPECT_EQ(serverCaptureDir::takeFresh(), "/studio/Shot 3");

    serverCaptureDir::set("/studio/Shot 4");
    serverCaptureDir::reset();
    EXPECT_EQ(serverCaptureDir::takeFresh(), std::nullopt);
    EXPECT_EQ(serverCaptureDir::get(), QString());
}
