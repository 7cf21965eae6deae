/*
 * Keeps the user's settings in one key-value store: a JSON file, or the platform's user defaults
 * on macOS when no file was given to useFile. Accessors open the store anew for their call, and
 * writers sync before returning, so that the reason for a failure comes back as text. The App ID
 * takes another path: it is awaited from the credential store, and the settings file serves only
 * as the source of an older copy to move over. useFile comes first, then openStore, and then the
 * reads and writes.
 */
#include "core/Preferences.h"

#include <QUrl>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/WorkerTask.h"

namespace {
const QString kClientID = QStringLiteral("clientIDPref");
const QString kAppID = QStringLiteral("clientAppIDPref");
const QString kEmailAddress = QStringLiteral("emailAddressPref");
const QString kCaptureVersion = QStringLiteral("captureVersionPref");
const QString kCapFolder = QStringLiteral("capFolderPref");
const QString kNetwork = QStringLiteral("networkPref");
const QString kSavedShots = QStringLiteral("savedShots");
const QString kSetupChecked = QStringLiteral("setupCheckedPref");
// A prefix ending in "/", to which the escaped shoot id is added, so each shoot has a key of its
// own.
const QString kPlannedWrap = QStringLiteral("plannedWrapOf/");
const QString kLongestPause = QStringLiteral("longestPausePref");

// The settings file given to useFile; empty for the platform's store. Set
// before any other thread reads the settings, so read without a lock.
QString& fileOverride()
{
    static QString path;
    return path;
}

// The settings file is a JSON object: strings stay strings, string lists
// become arrays, so a lone string and a one-element array stay different.
bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(device.readAll(), &error);
    // An empty file or one whose top level is an array counts as unreadable too, which makes
    // openStore move it aside.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isArray()) {
            QStringList strings;
            bool allStrings = true;
            // An array such as ["A", "B"] becomes a QStringList, and so does an empty one. With
            // ["A", 1] the flag turns false and the array stays a general list, which savedShots
            // then reads as empty.
            for (const QJsonValue& element : value.toArray()) {
                allStrings = allStrings && element.isString();
                strings << element.toString();
            }
            map.insert(it.key(), allStrings ? QVariant(strings) : value.toVariant());
        } else {
            map.insert(it.key(), value.toVariant());
        }
    }
    return true;
}

// Keys stay flat: "plannedWrapOf/12" is written as one member of the object with the slash in its
// name, not as a nested object.
bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().typeId() == QMetaType::QStringList)
            object.insert(it.key(), QJsonArray::fromStringList(it.value().toStringList()));
        else
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    return device.write(QJsonDocument(object).toJson()) >= 0;
}

QSettings::Format jsonFormat()
{
    // Registered once, on the first call, since Qt has room for only a limited number of custom
    // formats. The initialisation of a local static is thread-safe, so any thread may come first.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

// One QSettings per use: QSettings is reentrant, and its objects on the same
// file share one synchronised cache, so this is safe from any thread.
std::unique_ptr<QSettings> store()
{
#ifdef Q_OS_MACOS
    // With no file given, the macOS build uses the application's default QSettings; with one
    // given, it goes on to the JSON format like the other platforms.
    if (fileOverride().isEmpty())
        return std::make_unique<QSettings>();
#endif
    return std::make_unique<QSettings>(Preferences::storePath(), jsonFormat());
}

QString readString(const QString& key)
{
    const QVariant value = store()->value(key);
    // Only a stored string counts. A number under the key, such as 5, reads as empty text and not
    // as "5", the same as an absent key.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString writeFailure(const QSettings& settings)
{
    return QStringLiteral("the settings file %1 could not be written").arg(settings.fileName());
}

// Writes at once, so that a failure is known to the writer.
QString writeValue(const QString& key, const QVariant& value)
{
    const auto settings = store();
    settings->setValue(key, value);
    // Without the sync the value would be written later, and status() could not yet tell of a
    // failed write. The object is new, so its status tells of this use alone.
    settings->sync();
    return settings->status() == QSettings::NoError ? QString() : writeFailure(*settings);
}

QString writeString(const QString& key, const QString& value)
{
    return writeValue(key, value);
}

QString legacyAppID()
{
    return readString(kAppID);
}

QString removeLegacyAppID()
{
    const auto settings = store();
    // Spares a write of the settings on the calls that find no old copy, which is the usual case
    // once it has been moved.
    if (!settings->contains(kAppID))
        return {};
    settings->remove(kAppID);
    settings->sync();
    // Returns the bare file name, not the sentence of writeFailure, because the caller puts it at
    // the end of its own message.
    return settings->status() == QSettings::NoError ? QString() : settings->fileName();
}

// A legacy App ID leaves the settings file once the store holds it.
void forgetLegacyAppID()
{
    // A failure is only logged: the credential store already holds the App ID, and the next
    // successful appID() or setAppID() tries the removal again.
    const QString failure = removeLegacyAppID();
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The old copy of the App ID could not be removed from ") + failure);
}
}  // namespace

void Preferences::useFile(const QString& path)
{
    fileOverride() = path;
}

QString Preferences::storePath()
{
    if (!fileOverride().isEmpty())
        return fileOverride();
#ifdef Q_OS_MACOS
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tamsel/settings.json");
#endif
}

void Preferences::openStore()
{
    const QString path = storePath();
    if (path.isEmpty())
        return;
    // The folder must exist before the first sync can create the file in it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.exists())
        return;
    QSettings::SettingsMap ignored;
    // Parses with the same function QSettings uses, so the check and later reads agree on what is
    // readable. A file that cannot be opened is treated like a malformed one.
    if (file.open(QIODevice::ReadOnly) && readJson(file, ignored))
        return;
    // Closed before the rename, as some platforms refuse to rename an open file.
    file.close();
    const QString aside = path + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // QFile::rename does not overwrite: if the target name is taken, it fails, the file stays
    // where it is and the second message is logged.
    if (QFile::rename(path, aside))
        tamsel::logLine(QStringLiteral("Settings file could not be read and was kept as ") + aside +
                        QStringLiteral("; starting with empty settings"));
    else
        tamsel::logLine(QStringLiteral("Settings file could not be read or moved aside: ") + path);
}

QString Preferences::apply(const Edit& edit)
{
    const auto settings = store();
    // Pairs each key with its member of edit by reference, so nothing is copied. A member added to
    // Edit needs a row here, or it is silently not saved.
    const std::pair<const QString&, const std::optional<QString>&> values[] = {
        {kEmailAddress, edit.emailAddress}, {kNetwork, edit.network},     {kCaptureVersion, edit.captureVersion},
        {kClientID, edit.clientID},         {kCapFolder, edit.capFolder},
    };
    for (const auto& [key, value] : values)
        if (value)
            settings->setValue(key, *value);
    settings->sync();
    return settings->status() == QSettings::NoError ? QString() : writeFailure(*settings);
}

QCoro::Task<QString> Preferences::applyAsync(Edit edit)
{
    // The worker gets its own copy of edit, so it shares no data with the calling thread.
    auto writing = tamsel::onWorker([edit] { return apply(edit); });
    QString failure = co_await std::move(writing);
    co_return failure;
}

QString Preferences::clientID()
{
    return readString(kClientID);
}
QString Preferences::setClientID(const QString& value)
{
    return writeString(kClientID, value);
}

QCoro::Task<CredentialStore::ReadResult> Preferences::appID()
{
    CredentialStore::ReadResult result = co_await CredentialStore::instance().read(kAppID);
    // Returned before the old copy is looked at, so that a failing store is not mistaken for an
    // empty one.
    if (result.failed())
        co_return result;
    if (result.value) {
        // Repeated on every successful read, which also clears an old copy that an earlier attempt
        // could not remove.
        forgetLegacyAppID();
        co_return result;
    }
    const QString legacy = legacyAppID();
    if (legacy.isEmpty())
        co_return result;
    const QString moved = co_await CredentialStore::instance().write(kAppID, legacy);
    // The old copy goes only after the store has accepted the value. If the write failed, it stays
    // in the file, the caller still gets the App ID below, and the next call tries the move again.
    if (moved.isEmpty())
        forgetLegacyAppID();
    co_return CredentialStore::ReadResult::found(legacy);
}

QCoro::Task<QString> Preferences::setAppID(QString value)
{
    const QString failure = co_await CredentialStore::instance().write(kAppID, value);
    if (failure.isEmpty())
        forgetLegacyAppID();
    co_return failure;
}

QString Preferences::emailAddress()
{
    return readString(kEmailAddress);
}
QString Preferences::setEmailAddress(const QString& value)
{
    return writeString(kEmailAddress, value);
}

QString Preferences::storedCaptureVersion()
{
    return readString(kCaptureVersion);
}
QString Preferences::captureVersion()
{
    const QString version = storedCaptureVersion();
    // An empty stored value counts as absent, so saving empty text brings the default back.
    return version.isEmpty() ? kDefaultCaptureVersion : version;
}
QString Preferences::setCaptureVersion(const QString& value)
{
    return writeString(kCaptureVersion, value);
}

QString Preferences::capFolder()
{
    return readString(kCapFolder);
}
QString Preferences::setCapFolder(const QString& value)
{
    return writeString(kCapFolder, value);
}

QString Preferences::network()
{
    return readString(kNetwork);
}
QString Preferences::setNetwork(const QString& value)
{
    return writeString(kNetwork, value);
}

QStringList Preferences::savedShots(const QString& shootId)
{
    const QVariant value = store()->value(savedShotsKey(shootId));
    return value.typeId() == QMetaType::QStringList ? value.toStringList() : QStringList();
}
QString Preferences::setSavedShots(const QString& shootId, const QStringList& value)
{
    return writeValue(savedShotsKey(shootId), value);
}
// For the id "12/3" the key is "savedShotsOf/12%2F3".
QString Preferences::savedShotsKey(const QString& shootId)
{
    // The id goes into a key: escaped, so that no "/" makes a group of it.
    return kSavedShots + QStringLiteral("Of/") + QString::fromLatin1(QUrl::toPercentEncoding(shootId));
}

QString Preferences::plannedWrap(const QString& shootId)
{
    return readString(kPlannedWrap + QString::fromLatin1(QUrl::toPercentEncoding(shootId)));
}
QString Preferences::setPlannedWrap(const QString& shootId, const QString& value)
{
    // Must be built exactly as in plannedWrap, or the value written would not be found again.
    const QString key = kPlannedWrap + QString::fromLatin1(QUrl::toPercentEncoding(shootId));
    if (!value.isEmpty())
        return writeString(key, value);
    const auto settings = store();
    settings->remove(key);
    settings->sync();
    return settings->status() == QSettings::NoError ? QString() : writeFailure(*settings);
}

int Preferences::longestPauseMinutes()
{
    // A number in the file, or text that is one; anything else is the default.
    bool number = false;
    const int minutes = store()->value(kLongestPause).toInt(&number);
    // Zero is accepted as a setting of its own. A missing key, "abc" or -5 gives 20.
    return number && minutes >= 0 ? minutes : kDefaultLongestPause;
}

QString Preferences::setupChecked()
{
    return readString(kSetupChecked);
}
QString Preferences::setSetupChecked(const QString& value)
{
    return writeString(kSetupChecked, value);
}
