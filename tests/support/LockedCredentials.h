#pragma once

#include <QString>

#include "core/CredentialStore.h"
#ifdef Q_OS_MACOS
#include "support/FailingCredentialStore.h"
#else
#include "support/LockedKeyring.h"
#endif

namespace testing_support {

// The credential store locked, its unlock prompt dismissed, for as long as
// this lives, as each platform meets it. Off macOS the test keyring itself is
// locked: the Secret Service then answers a read as "not found", and the
// store finds out why. On macOS the Keychain reports a dismissed prompt as an
// error of its own, which QtKeychain passes on; the test session has no
// Keychain of its own to lock, so the store the app uses is swapped for one
// that answers that way.
class LockedCredentials {
public:
#ifdef Q_OS_MACOS
    // What the Keychain says of a dismissed prompt (errSecUserCanceled).
    static inline const QString kReason = QStringLiteral("User canceled the operation.");

    LockedCredentials()
    {
        CredentialStore::setInstance(&refusing_);
    }
    ~LockedCredentials()
    {
        CredentialStore::setInstance(nullptr);
    }
    LockedCredentials(const LockedCredentials&) = delete;
    LockedCredentials& operator=(const LockedCredentials&) = delete;

    // Why the store could not be locked; empty when it is.
    QString failure() const
    {
        return {};
    }

private:
    FailingCredentialStore refusing_{kReason};
#else
    static inline const QString kReason = QStringLiteral("the keyring is locked");

    const QString& failure() const
    {
        return keyring_.failure();
    }

private:
    LockedKeyring keyring_;
#endif
};

}  // namespace testing_support
