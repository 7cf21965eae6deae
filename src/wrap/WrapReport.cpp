#include "wrap/WrapReport.h"

#include <map>
#include <set>

#include "sync/Minutes.h"

namespace wrap {
namespace {
// Folder names come back decomposed from some file systems; a shot is the
// folder's when the canonical compositions are equal, as for the sync.
QString composed(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C);
}
}  // namespace

WrapReport buildReport(const std::vector<ShotRecord>& shots, const std::optional<std::vector<CaptureFolder>>& folders,
                       const QList<ShotUpdate>& waiting)
{
    std::map<QString, std::size_t> capturesByName;
    if (folders) {
        for (const CaptureFolder& folder : *folders)
            capturesByName.emplace(composed(folder.name), folder.captures);
    }
    std::map<QString, ShotUpdate> waitingByRecord;
    for (const ShotUpdate& update : waiting)
        waitingByRecord[update.recordId] = update;

    WrapReport report;
    std::set<QString> shotNames;
    for (const ShotRecord& shot : shots) {
        WrapRow row;
        row.name = shot.name;
        row.status = shot.status;
        row.minutes = shot.minutes;
        row.description = shot.description;
        // Only folders that were listed inside the parent are ever counted,
        // so no name ("..", "a/b", "") can reach outside it.
        if (folders) {
            const auto found = shot.name.isEmpty() ? capturesByName.end() : capturesByName.find(composed(shot.name));
            row.captures = found == capturesByName.end() ? 0 : found->second;
        }
        if (!shot.recordId.isEmpty()) {
            const auto found = waitingByRecord.find(shot.recordId);
            if (found != waitingByRecord.end())
                row.waiting = found->second;
        }
        const float booked = minutes::read(shot.minutes);
        if (row.captures && *row.captures == 0)
            row.flags << Flag::noCaptures;
        if (row.captures && *row.captures > 0 && !(booked > 0))
            row.flags << Flag::noTime;
        if (shot.status != ShotUpdate::kComplete)
            row.flags << Flag::notComplete;
        if (row.waiting)
            row.flags << Flag::updateWaiting;

        ++report.totals.shots;
        report.totals.complete += shot.status == ShotUpdate::kComplete ? 1 : 0;
        report.totals.withCaptures += row.captures.value_or(0) > 0 ? 1 : 0;
        report.totals.captures += row.captures.value_or(0);
        if (booked > 0)
            report.totals.minutes += booked;
        shotNames.insert(composed(shot.name));
        report.rows.push_back(std::move(row));
    }

    if (folders) {
        for (const CaptureFolder& folder : *folders) {
            if (shotNames.count(composed(folder.name)) != 0)
                continue;
            WrapRow row;
            row.isShot = false;
            row.name = folder.name;
            row.captures = folder.captures;
            row.flags << Flag::noShot;
            report.rows.push_back(std::move(row));
        }
    }
    return report;
}

QString flagText(const WrapRow& row, Flag flag)
{
    switch (flag) {
    case Flag::noCaptures: return QStringLiteral("no captures");
    case Flag::noTime: return QStringLiteral("no time booked");
    case Flag::notComplete: return QStringLiteral("not Complete");
    case Flag::updateWaiting: {
        QString text = QStringLiteral("update waiting");
        if (row.waiting) {
            text += QStringLiteral(" (") + row.waiting->minutes + QStringLiteral(" min");
            if (row.waiting->complete)
                text += QStringLiteral(", ") + ShotUpdate::kComplete;
            text += QLatin1Char(')');
        }
        return text;
    }
    case Flag::noShot: return QStringLiteral("folder without a shot");
    }
    return {};
}

QStringList flagTexts(const WrapRow& row)
{
    QStringList texts;
    for (const Flag flag : row.flags)
        texts << flagText(row, flag);
    return texts;
}

}  // namespace wrap
