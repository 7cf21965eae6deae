// Every test program runs with its own temporary home and configuration
// folders, so nothing touches the real user's settings. The D-Bus session
// (and with it the test keyring) is the one the test script started.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/Preferences.h"

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (home.path() + "/etc-xdg").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    Preferences::openStore();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
