#pragma once

#include <QDateTime>
#include <QString>

#include "setup/SetupCheck.h"

namespace setup {

// The rows as plain text, for an e-mail to the installation's support
// address, which heads it, with where the log file is. The rows hold no
// secret, so neither does this.
QString setupReport(const CheckResults& results, const QString& supportAddress, const QDateTime& when);

// "PASS", "FAIL", "SKIP" or "...." for a row still running.
QString markWord(CheckResult::Mark mark);

}  // namespace setup
