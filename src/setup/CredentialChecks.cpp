/*
 * Checks the credential store and the settings that lean on it, each ending in one row.
 * checkCredentialStore reads the App ID under a time limit and passes the outcome to
 * credentialStoreVerdict, which only judges it. checkSettings needs a Client ID first, looks it up
 * among the installation's two known applications, and reads a REST API key only when one matches.
 * Trouble in reading that key gives a skipped row, because the store has a row of its own to
 * report it.
 */
#include "backoffice/BackOffice.h"
#include "core/Preferences.h"
#include "setup/Checks.h"
#include "core/WithinTime.h"

namespace setup {
namespace {
const QString kStoreFix = QStringLiteral(
    "Make sure the system's credential store (GNOME Keyring or KWallet, the Keychain on a Mac) is running and "
    "unlocked, then run the checks again.");

// Returns a pointer into the installation passed in, so it is valid only as long as that object. A
// is tried first and wins if both match; null means the Client ID is neither.
const KnownApplication* knownApplication(const Installation& installation, const QString& clientID)
{
    if (BackOffice::isKnownApplication(installation.knownApplicationA, clientID))
        return &installation.knownApplicationA;
    if (BackOffice::isKnownApplication(installation.knownApplicationB, clientID))
        return &installation.knownApplicationB;
    return nullptr;
}

QString knownName(const KnownApplication& known, const Installation& installation)
{
    // Compares addresses, not contents: known must be the very object knownApplication returned
    // for this same installation. A copy of A would be named B.
    return &known == &installation.knownApplicationA ? QStringLiteral("known application A")
                                                     : QStringLiteral("known application B");
}
}  // namespace

CheckResult credentialStoreVerdict(const std::optional<CredentialStore::ReadResult>& appID,
                                   std::chrono::milliseconds limit)
{
    // No value at all means the time ran out. This has to be tested first, since the tests below
    // dereference appID.
    if (!appID)
        return CheckResult::failed(
            QStringLiteral("The credential store did not answer within ") + secondsText(limit) + QStringLiteral("."),
            kStoreFix);
    if (appID->failed())
        return CheckResult::failed(
            QStringLiteral("The credential store could not be read: ") + appID->error + QStringLiteral("."), kStoreFix);
    // A missing entry and an empty one count alike: both mean there is no App ID to use.
    if (appID->value.value_or(QString()).isEmpty())
        return CheckResult::failed(QStringLiteral("The credential store answers, but holds no App ID."),
                                   QStringLiteral("Enter the App ID e-mailed to you in Tamsel → Preferences and "
                                                  "click Save."));
    return CheckResult::passed(QStringLiteral("The credential store answers and holds an App ID."));
}

QCoro::Task<CheckResult> checkCredentialStore(SetupEnvironment environment)
{
    auto reading = Preferences::appID();
    auto bounded = tamsel::withinTime(std::move(reading), environment.limits.credentialStore);
    const std::optional<CredentialStore::ReadResult> appID = co_await std::move(bounded);
    co_return credentialStoreVerdict(appID, environment.limits.credentialStore);
}

QCoro::Task<CheckResult> checkSettings(SetupEnvironment environment)
{
    const QString clientID = Preferences::clientID();
    if (clientID.isEmpty())
        co_return CheckResult::failed(QStringLiteral("No Client ID is set."),
                                      QStringLiteral("Enter the Client ID e-mailed to you in Tamsel → Preferences "
                                                     "and click Save."));
    const QString client = QStringLiteral("Client ID ") + clientID;
    const KnownApplication* known = knownApplication(environment.installation, clientID);
    // Neither known application needs a stored key here, so having a Client ID is enough to pass.
    if (!known)
        co_return CheckResult::passed(client + QStringLiteral("."));

    // known points into this coroutine's own copy of the environment, so it stays valid across the
    // co_await below.
    const QString name = knownName(*known, environment.installation);
    auto reading = CredentialStore::instance().read(known->credentialKey);
    auto bounded = tamsel::withinTime(std::move(reading), environment.limits.credentialStore);
    const std::optional<CredentialStore::ReadResult> key = co_await std::move(bounded);
    // A timeout and a read error both end here, so that a store that is down fails only its own
    // row. A store that answers without the key is a fault of the settings and fails below.
    if (!key || key->failed())
        co_return CheckResult::skipped(client + QStringLiteral(" is ") + name +
                                       QStringLiteral("; its REST API key could not be read (see Credential store)."));
    if (key->value.value_or(QString()).isEmpty())
        co_return CheckResult::failed(
            client + QStringLiteral(" is ") + name +
                QStringLiteral(", but its REST API key is not in the credential store."),
            QStringLiteral("Store that application's REST API key in the credential store under service \"Tamsel\", "
                           "key \"") +
                known->credentialKey + QStringLiteral("\", as \"Configuring an installation\" in the README shows."));
    co_return CheckResult::passed(client + QStringLiteral(" is ") + name +
                                  QStringLiteral("; its REST API key is stored."));
}

}  // namespace setup
