#include "wrap/WrapReport.h"

#include <QLocale>
#include <set>

#include "shots/ShotStates.h"

#include "sync/Minutes.h"

namespace wrap {

QString minutesText(const QString& minutes, MinutesAs as)
{
    if (as == MinutesAs::exact || minutes.isEmpty())
        return minutes;
    bool number = false;
    QLocale::c().toFloat(minutes, &number);
    // A text that is no number is shown as it is, never as 0:00.
    return number ? minutes::forPeople(minutes::read(minutes)) : minutes;
}

WrapReport buildReport(const std::vector<ShotRecord>& shots, const std::optional<std::vector<CaptureFolder>>& folders,
                       const QList<ShotUpdate>& waiting)
{
    WrapReport report;
    std::set<QString> shotNames;
    for (const shots::ShotState& state : shots::shotStates(shots, folders, waiting)) {
        const ShotRecord& shot = state.shot;
        WrapRow row;
        row.name = shot.name;
        row.status = shot.status;
        row.minutes = shot.minutes;
        row.description = shot.description;
        row.captures = state.captures;
        row.waiting = state.waiting;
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
        shotNames.insert(shots::nameKey(shot.name));
        report.rows.push_back(std::move(row));
    }

    if (folders) {
        for (const CaptureFolder& folder : *folders) {
            if (shotNames.count(shots::nameKey(folder.name)) != 0)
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

QString flagText(const WrapRow& row, Flag flag, MinutesAs as)
{
    switch (flag) {
    case Flag::noCaptures: return QStringLiteral("no captures");
    case Flag::noTime: return QStringLiteral("no time booked");
    case Flag::notComplete: return QStringLiteral("not Complete");
    case Flag::updateWaiting: {
        QString text = QStringLiteral("update waiting");
        if (row.waiting) {
            text += QStringLiteral(" (") + minutesText(row.waiting->minutes, as) + QStringLiteral(" min)");
        }
        return text;
    }
    case Flag::noShot: return QStringLiteral("folder without a shot");
    }
    return {};
}

QStringList flagTexts(const WrapRow& row, MinutesAs as)
{
    QStringList texts;
    for (const Flag flag : row.flags)
        texts << flagText(row, flag, as);
    return texts;
}

}  // namespace wrap
