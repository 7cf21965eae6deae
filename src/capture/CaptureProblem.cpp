#include "capture/CaptureProblem.h"

#include <QRegularExpression>

#include "capture/ScriptRunner.h"

namespace capture {

std::optional<int> errorNumber(const QString& error)
{
    // Matches only a negative number alone in parentheses, so "(exit status 1)" is passed over.
    static const QRegularExpression number(QStringLiteral("\\((-\\d+)\\)"));
    std::optional<int> found;
    auto matches = number.globalMatch(error);
    // The last match wins: "(-50) failed (-1743)" gives -1743. Digits too long for an int give 0,
    // which no case below names.
    while (matches.hasNext())
        found = matches.next().captured(1).toInt();
    return found;
}

namespace {
QString meaningOf(int number)
{
    switch (number) {
    case -43: return QStringLiteral(": a folder it was given does not exist");
    case -1708: return QStringLiteral(": it does not understand the command");
    case -1712: return QStringLiteral(": it was busy for too long");
    case -1728: return QStringLiteral(": it has nothing of the name the script gives");
    case -10006: return QStringLiteral(": it would not take the value");
    default: return {};
    }
}
}  // namespace

bool hasOwnWording(const ScriptOutcome& outcome)
{
    if (outcome.kind == ScriptOutcome::Kind::nothing)
        return true;
    // A text without a number becomes 0 and falls to the default, as does a number not listed.
    switch (errorNumber(outcome.error).value_or(0)) {
    case -600:
    case -1719:
    case -1743:
    case -2741:
        return true;
    default:
        return false;
    }
}

Problem problemOf(const QString& application, const ScriptOutcome& outcome)
{
    const QString app = QStringLiteral("\"") + application + QStringLiteral("\"");
    if (outcome.kind == ScriptOutcome::Kind::nothing)
        return {QStringLiteral("The script could not be put to ") + app + QStringLiteral("."),
                QStringLiteral("Check that Tamsel may run scripts on this computer, then run the checks again.")};
    switch (errorNumber(outcome.error).value_or(0)) {
    case -600:
        return {app + QStringLiteral(" is not running."),
                QStringLiteral("Start ") + app + QStringLiteral(" and open the session you capture into.")};
    case -1719:
        return {app + QStringLiteral(" has no document open."),
                QStringLiteral("Open the session or catalog you capture into in ") + app + QStringLiteral(".")};
    case -1743:
        return {QStringLiteral("Tamsel is not allowed to send Apple events to ") + app + QStringLiteral("."),
                QStringLiteral("Allow Tamsel to control ") + app +
                    QStringLiteral(" in System Settings → Privacy & Security → Automation.")};
    case -2741:
        return {QStringLiteral("No capture application named ") + app + QStringLiteral(" understands the script."),
                QStringLiteral("Choose the version of Capture One you use in Tamsel → Preferences (Capture "
                               "application).")};
    default: break;
    }
    // Another refusal of the capture application: its number and what it
    // means, never its raw text (that goes to the log).
    if (const std::optional<int> number = errorNumber(outcome.error)) {
        return {app + QStringLiteral(" refused the script (error ") + QString::number(*number) + meaningOf(*number) +
                    QStringLiteral(")."),
                QStringLiteral("Check that ") + app +
                    QStringLiteral(" runs with the session you capture into open and shows no dialog, then try "
                                   "again.")};
    }
    return {app + QStringLiteral(" did not answer the script: ") + outcome.error + QStringLiteral("."),
            QStringLiteral("Check that ") + app +
                QStringLiteral(" runs with the session you capture into open, then run the checks again.")};
}

}  // namespace capture
