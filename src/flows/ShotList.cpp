// The shot list of the selected shoot: read from the back office and the
// capture folders the way the wrap report reads them, then kept up to date
// by the sync's passes.
#include <QPointer>

#include "backoffice/BackOffice.h"
#include "backoffice/ShotRecordPages.h"
#include "capture/CaptureCount.h"
#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/WithinTime.h"
#include "core/WorkerTask.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"
#include "outbox/Outbox.h"
#include "shots/CaptureParent.h"
#include "shots/CaptureTree.h"
#include "shots/ShotList.h"
#include "sync/Minutes.h"

namespace {
// The list is read as an operation of the queue: the sync's ticks wait meanwhile.
// Each page of the shot records within this, and no page asked for after the second limit.
constexpr std::chrono::milliseconds kBackOfficeLimit{30000};
constexpr std::chrono::milliseconds kBackOfficeTotal{90000};
// A count of one shot's folder; a folder that does not answer is not counted.
constexpr std::chrono::milliseconds kRecountLimit{5000};
// How long the capture application may take to name its folder for the list.
constexpr std::chrono::milliseconds kParentQuestionLimit{5000};
}  // namespace

void MainController::refreshShotList()
{
    if (session.token().isEmpty() || state.shootIDVal.isEmpty()) {
        clearShotList();
        return;
    }
    shotList.reading = ShotListState::Reading::reading;
    shotList.message = QStringLiteral("Reading the shot list…");
    Q_EMIT shotListChanged();
    operations.enqueue(this, [this] { return loadShotList(); });
}

void MainController::clearShotList()
{
    shotList = {};
    Q_EMIT shotListChanged();
}

void MainController::showShotListMessage(const QString& text)
{
    shotList.message = text;
    tamsel::logLine(QStringLiteral("Shot list: ") + text);
    Q_EMIT shotListChanged();
}

QCoro::Task<> MainController::loadShotList()
{
    const QString shootId = state.shootIDVal;
    const QString token = session.token();
    if (token.isEmpty() || shootId.isEmpty())
        co_return;
    const QString applicationId = Preferences::clientID();
    backoffice::PageLimits limits;
    limits.perPage = kBackOfficeLimit;
    limits.total = kBackOfficeTotal;
    auto fetching = backoffice::readShotRecordPages(*services.backOffice, applicationId, token, shootId, limits);
    const backoffice::ShotRecordPages pages = co_await std::move(fetching);
    // A newer selection or a logout made this read useless.
    if (shootId != state.shootIDVal || token != session.token())
        co_return;
    const bool layoutA = BackOffice::isKnownApplication(services.installation.knownApplicationA, applicationId);
    const bool knownB = BackOffice::isKnownApplication(services.installation.knownApplicationB, applicationId);
    const shots::ShotListReading reading = shots::readShotList(pages, layoutA, knownB, services.installation.scanField);
    ShotListState list;
    list.shootId = shootId;
    if (!reading.ok) {
        // Never shown as a shoot without shots.
        list.reading = ShotListState::Reading::failed;
        shotList = list;
        showShotListMessage(reading.error);
        co_return;
    }

    list.parent = state.shotFoldersParent.value(shootId);
    QString parentNote;
    if (list.parent.isEmpty()) {
        const ScriptRunner& scripts = services.scripts ? *services.scripts : ScriptRunner::standard();
        auto finding = shots::findCaptureParent(scripts, process::captureAppName, kParentQuestionLimit);
        const shots::CaptureParent found = co_await std::move(finding);
        list.parent = found.path;
        if (found.path.isEmpty())
            parentNote = found.source;
    }
    std::optional<std::vector<shots::CaptureFolder>> folders;
    if (!list.parent.isEmpty()) {
        QStringList names;
        for (const shots::Shot& shot : reading.shots)
            names << shot.name;
        auto scanning = shots::scanCaptureTreeWithin(list.parent, names);
        const shots::CaptureTree tree = co_await std::move(scanning);
        if (tree.listed)
            folders = tree.folders;
        else
            parentNote = QStringLiteral("The folder ") + list.parent + QStringLiteral(" could not be read (") +
                         tree.error + QStringLiteral(").");
    }
    if (shootId != state.shootIDVal)
        co_return;
    const QList<ShotUpdate> waiting = services.outbox ? services.outbox->updates() : QList<ShotUpdate>();
    list.shots = shots::shotStates(reading.shots, folders, waiting);
    list.reading = ShotListState::Reading::read;
    shotList = list;
    QString text = QString::number(list.shots.size()) + QStringLiteral(" shots");
    if (folders)
        text += QStringLiteral(", captures counted in ") + list.parent;
    else
        text += QStringLiteral("; captures not counted. ") + parentNote;
    if (syncing())
        followShotList();
    showShotListMessage(text);
}

void MainController::followShotList()
{
    if (shotList.reading != ShotListState::Reading::read || shotList.shootId != state.shootIDVal)
        return;
    const bool recordsRead = booking.hasRecords(shotList.shootId);
    for (shots::ShotState& row : shotList.shots) {
        // The sync's records: the back office's values with what was booked
        // since and what still waits in the outbox.
        if (recordsRead) {
            if (const ShotRecord* record = booking.record(row.shot.name)) {
                row.shot.status = record->status;
                row.shot.minutes = record->minutes;
            }
        }
        if (services.outbox && !row.shot.recordId.isEmpty())
            row.waiting = services.outbox->find(row.shot.recordId);
    }
    shotList.current = syncing() ? booking.captureDir : QString();
    shotList.running = syncing() ? minutes::fromTicks(booking.clock.periodsSoFar()) : 0.0f;
    Q_EMIT shotListChanged();

    const int row = shotList.rowOf(shotList.current);
    if (row < 0 || shotList.parent.isEmpty() || !shots::isSafeFolderName(shotList.current))
        return;
    // Counted off the main thread, as the window's count is.
    const QString shootId = shotList.shootId;
    const QString name = shotList.shots[static_cast<std::size_t>(row)].shot.name;
    const QString folder = shotList.parent + QLatin1Char('/') + shotList.current;
    auto counting = tamsel::onWorkerWithin([folder] { return capture::captureFileCount(folder); }, kRecountLimit);
    QCoro::connect(std::move(counting), this,
                   [this, shootId, name](const std::optional<std::optional<std::size_t>>& counted) {
                       const int at = shotList.rowOf(name);
                       if (!counted || shotList.shootId != shootId || at < 0)
                           return;
                       shotList.shots[static_cast<std::size_t>(at)].captures = *counted;
                       Q_EMIT shotListChanged();
                   });
}

void MainController::scanned(const QString& code)
{
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        return;
    if (shotList.reading != ShotListState::Reading::read || shotList.shootId != state.shootIDVal) {
        showShotListMessage(QStringLiteral("Scanned “") + wanted +
                            QStringLiteral("”, but the shot list is not read yet: nothing changed."));
        return;
    }
    int row = shotList.rowOf(wanted);
    for (std::size_t i = 0; row < 0 && i < shotList.shots.size(); ++i) {
        const QString& value = shotList.shots[i].shot.scanValue;
        if (!value.isEmpty() && value == wanted)
            row = static_cast<int>(i);
    }
    if (row < 0) {
        showShotListMessage(QStringLiteral("No shot of this shoot has the code “") + wanted +
                            QStringLiteral("”: nothing changed."));
        return;
    }
    shootThisNextPressed(shotList.shots[static_cast<std::size_t>(row)].shot.name);
}
