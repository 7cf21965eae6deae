#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace credentials {

// Asked when the credential store reported an entry as not found. The Secret
// Service (Linux) answers "not found" also for an entry it holds in a locked
// collection whose unlock prompt was dismissed or could not be shown; its
// search lists locked entries apart, which tells the two cases apart. The
// reason the entry cannot be read when it is there but locked, or when the
// search fails; empty text when it truly is absent, and always on macOS,
// whose Keychain reports a refused prompt as an error of its own.
QCoro::Task<QString> lockedEntryReason(QString service, QString key, std::chrono::milliseconds limit);

}  // namespace credentials
