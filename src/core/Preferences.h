#pragma once

#include <QString>
#include <QStringList>

// The user's settings. This is the one place that knows the key literals and
// their defaults. Every accessor reads or writes the store at the moment of
// the call; nothing is cached. Safe to call from any thread, except the App ID
// accessors, which talk to the credential store and belong to the main thread.
struct Preferences {
    static inline const QString kDefaultCaptureVersion = QStringLiteral("Capture One 11");

    static QString clientID();
    static void setClientID(const QString& value);

    // The App ID (REST API key) lives in the credential store. A read falls
    // back to the settings file only when the store has no value, as older
    // installations kept it there. A failed save returns the reason.
    static QString appID();
    [[nodiscard]] static QString setAppID(const QString& value);

    static QString emailAddress();
    static void setEmailAddress(const QString& value);

    // As stored (empty when absent), and with the default applied.
    static QString storedCaptureVersion();
    static QString captureVersion();
    static void setCaptureVersion(const QString& value);

    static QString capFolder();
    static void setCapFolder(const QString& value);

    static QString network();
    static void setNetwork(const QString& value);

    // Empty unless the key holds an array of strings.
    static QStringList savedShots();
    static void setSavedShots(const QStringList& value);

    // Where the settings file lives on this host.
    static QString storePath();
    // Checks the settings file once at start; an unreadable file is renamed
    // aside so that nothing the user had is lost.
    static void openStore();
};
