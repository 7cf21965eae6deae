#pragma once

#include <QString>

namespace testing_support {

// Locks the test keyring's default collection, as a screen lock or a timeout
// does, for as long as it lives; then unlocks it again with the password the
// test session gave the keyring. While it is locked, a read asks for an
// unlock prompt that cannot be shown in the test session, which the keyring
// treats as a dismissed prompt. GNOME Keyring only (its unprompted unlock).
class LockedKeyring {
public:
    LockedKeyring();
    ~LockedKeyring();
    LockedKeyring(const LockedKeyring&) = delete;
    LockedKeyring& operator=(const LockedKeyring&) = delete;

    // Why the collection could not be locked; empty when it is.
    const QString& failure() const { return failure_; }

private:
    QString collection_;
    QString failure_;
};

}  // namespace testing_support
