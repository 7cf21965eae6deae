#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/CredentialStore.h"

// The user's settings. This is the one place that knows the key literals and
// their defaults. Every accessor reads or writes the store at the moment of
// the call; nothing is cached. Safe to call from any thread, except the App ID
// accessors, which talk to the credential store and belong to the main thread.
// A writer returns the reason when the value could not be stored, empty text
// when it was.
struct Preferences {
    static inline const QString kDefaultCaptureVersion = QStringLiteral("Capture One 11");

    static QString clientID();
    static QString setClientID(const QString& value);

    // The App ID (REST API key) lives in the credential store. Older
    // installations kept it in the settings file: such a value is read when
    // the store holds none, moved into the store, and then removed from the
    // file. A store that fails answers with its failure, never with "absent".
    static QCoro::Task<CredentialStore::ReadResult> appID();
    static QCoro::Task<QString> setAppID(QString value);

    static QString emailAddress();
    static QString setEmailAddress(const QString& value);

    // As stored (empty when absent), and with the default applied.
    static QString storedCaptureVersion();
    static QString captureVersion();
    static QString setCaptureVersion(const QString& value);

    static QString capFolder();
    static QString setCapFolder(const QString& value);

    static QString network();
    static QString setNetwork(const QString& value);

    // Empty unless the key holds an array of strings.
    // The shot names of a shoot as of its previous check ("savedShotsOf/<id>").
    static QStringList savedShots(const QString& shootId);
    static QString setSavedShots(const QString& shootId, const QStringList& value);
    static QString savedShotsKey(const QString& shootId);

    // The wrap planned for a shoot, as a time of day ("18:00"), kept under
    // "plannedWrapOf/<id>"; empty when none is. An empty value removes it.
    static QString plannedWrap(const QString& shootId);
    static QString setPlannedWrap(const QString& shootId, const QString& value);
    // The longest pause between two stretches that the day's pace still
    // counts as work on the next shot ("longestPausePref", whole minutes).
    static constexpr int kDefaultLongestPause = 20;
    static int longestPauseMinutes();

    // Several settings written together, with one write of the store: the
    // Preferences window's Save. Absent members are left as they are.
    struct Edit {
        std::optional<QString> emailAddress, network, captureVersion, clientID, capFolder;
    };
    static QString apply(const Edit& edit);
    // The same on a thread of its own, as the write waits for the disk.
    static QCoro::Task<QString> applyAsync(Edit edit);

    // When the setup was first checked at a start with settings present
    // (date and time); empty until then.
    static QString setupChecked();
    static QString setSetupChecked(const QString& value);

    // Where the settings are kept. By default the platform's store: the user
    // defaults of the bundle id on macOS, settings.json in the user's
    // configuration folder elsewhere. A file named here replaces it on every
    // platform, in the same JSON format as on Linux: tests hand in a file of
    // their own, so that nothing they write reaches the user's own
    // preferences (macOS ignores HOME and XDG_CONFIG_HOME for the user
    // defaults). An empty path goes back to the platform's store. Set it
    // before the first read or write.
    static void useFile(const QString& path);
    // The settings file: the one given to useFile, else the platform's;
    // empty where the platform's store is no file of Tamsel's (macOS).
    static QString storePath();
    // Checks the settings file once at start; an unreadable file is renamed
    // aside so that nothing the user had is lost.
    static void openStore();
};
