#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <stdexcept>

#include "capture/ScriptRunner.h"
#include "core/Preferences.h"

namespace testing_support {

// Keeps a test program away from the user's own things, on every platform.
// Made first thing in main, before the application object:
//  - HOME and the XDG folders point into a temporary folder, and Qt's
//    standard paths are in test mode. macOS ignores XDG_* and, outside test
//    mode, takes the user's folders from the account rather than from HOME;
//    in test mode Qt puts them under $HOME/.qttest on every platform.
//  - The settings live in a file of that folder (Preferences::useFile), never
//    in the user defaults or the user's settings.json.
//  - The credential store answers under a test-only service: test mode makes
//    KeychainCredentialStore take KeychainCredentialStore::kTestService.
//  - Scripts go to a program that does not exist until a test hands in the
//    capture application's stand-in, so a test that forgot its stand-in
//    fails to start a run instead of driving the real capture application.
class IsolatedUser {
public:
    IsolatedUser()
    {
        if (!home_.isValid())
            throw std::runtime_error("no temporary folder for the test's home");
        const QByteArray home = home_.path().toUtf8();
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/config");
        qputenv("XDG_DATA_HOME", home + "/data");
        qputenv("XDG_CACHE_HOME", home + "/cache");
        qputenv("XDG_STATE_HOME", home + "/state");
        qputenv("XDG_CONFIG_DIRS", home + "/etc-xdg");
        QStandardPaths::setTestModeEnabled(true);
        Preferences::useFile(home_.filePath(QStringLiteral("settings/settings.json")));
        ScriptRunner::setProgram(home_.filePath(QStringLiteral("no-capture-application/osascript")));
    }
    IsolatedUser(const IsolatedUser&) = delete;
    IsolatedUser& operator=(const IsolatedUser&) = delete;

    QString home() const { return home_.path(); }

private:
    QTemporaryDir home_;
};

}  // namespace testing_support
