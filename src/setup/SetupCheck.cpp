/*
 * Puts checks and time limits into words for the rows and the report.
 */
#include "setup/SetupCheck.h"

#include "setup/SetupEnvironment.h"

namespace setup {

QString checkTitle(Check check)
{
    switch (check) {
    case Check::credentialStore: return QStringLiteral("Credential store");
    case Check::settings: return QStringLiteral("Settings");
    case Check::backOffice: return QStringLiteral("Back office");
    case Check::captureApplication: return QStringLiteral("Capture application");
    case Check::captureFolder: return QStringLiteral("Capture folder");
    case Check::counter: return QStringLiteral("Counter");
    case Check::notifications: return QStringLiteral("Notifications");
    }
    return {};
}

QString secondsText(std::chrono::milliseconds duration)
{
    // Dividing as double keeps the fraction: 1500 ms gives "1.5 s", where whole-number division
    // would give "1 s". Whole seconds show no decimals.
    return QString::number(double(duration.count()) / 1000.0) + QStringLiteral(" s");
}

}  // namespace setup
