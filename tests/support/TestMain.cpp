// Every test program runs as an isolated user (support/TestIsolation.h): its
// own temporary home, settings file, standard paths and credential-store
// service, so nothing touches the real user's settings or keychain, on Linux
// or on a Mac. The D-Bus session (and with it the test keyring) is the one
// the test script started.
#include <gtest/gtest.h>
#include <QApplication>

#include "core/Preferences.h"
#include "support/TestIsolation.h"

int main(int argc, char** argv)
{
    testing_support::IsolatedUser user;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    Preferences::openStore();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
