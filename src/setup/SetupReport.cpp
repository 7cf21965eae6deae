/*
 * Turns one set of check results into plain text: a heading, the place of the log, then a row per
 * check in the order of kAllChecks, each built from its mark, title and finding.
 */
#include "setup/SetupReport.h"

#include <QSysInfo>

#include "core/Log.h"

namespace setup {

// Each word is four characters wide, so the titles that follow in the report line up.
QString markWord(CheckResult::Mark mark)
{
    switch (mark) {
    case CheckResult::Mark::passed: return QStringLiteral("PASS");
    case CheckResult::Mark::failed: return QStringLiteral("FAIL");
    case CheckResult::Mark::skipped: return QStringLiteral("SKIP");
    case CheckResult::Mark::pending: return QStringLiteral("....");
    }
    return {};
}

QString setupReport(const CheckResults& results, const QString& supportAddress, const QDateTime& when)
{
    QString text = QStringLiteral("Tamsel setup check, for ") + supportAddress + QLatin1Char('\n') +
                   when.toString(Qt::ISODate) + QStringLiteral(", ") + QSysInfo::prettyProductName() +
                   QLatin1Char('\n');
    const QString log = tamsel::logFilePath();
    text += QStringLiteral("Log: ") + (log.isEmpty() ? QStringLiteral("standard output only") : log) +
            QStringLiteral("\n\n");
    for (const Check check : kAllChecks) {
        const CheckResult& result = results[indexOf(check)];
        // A pending result has no finding yet, so fixed words stand in its place.
        text += markWord(result.mark) + QStringLiteral("  ") + checkTitle(check) + QStringLiteral(": ") +
                (result.mark == CheckResult::Mark::pending ? QStringLiteral("still being checked") : result.found) +
                QLatin1Char('\n');
        // Six spaces match the four-character mark and its two blanks, so the fix starts under the
        // title.
        if (!result.fix.isEmpty())
            text += QStringLiteral("      Fix: ") + result.fix + QLatin1Char('\n');
    }
    return text;
}

}  // namespace setup
