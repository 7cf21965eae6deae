// The shot list of the selected shoot: read from the back office and the
// capture folders the way the wrap report reads them, then kept up to date
// by the sync's passes.
#include <QLocale>
#include <QPointer>
#include <map>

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
    if (session_.token().isEmpty() || session_.selected().isEmpty()) {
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
    // The default state has an empty shoot ID, so a recount still under way finds no matching
    // shoot and is dropped.
    shotList = {};
    Q_EMIT shotListChanged();
}

void MainController::showShotListMessage(const QString& text)
{
    lineFollowsCapture_ = false;
    shotList.message = text;
    tamsel::logLine(QStringLiteral("Shot list: ") + text);
    Q_EMIT shotListChanged();
}

QCoro::Task<> MainController::loadShotList()
{
    const QString shootId = session_.selected();
    const QString token = session_.token();
    if (token.isEmpty() || shootId.isEmpty())
        co_return;
    const QString applicationId = Preferences::clientID();
    const ledger::Ledger::ReadKey key = readKeyFor(shootId, applicationId);
    backoffice::PageLimits limits;
    limits.perPage = kBackOfficeLimit;
    limits.total = kBackOfficeTotal;
    auto fetching = backoffice::readShotRecordPages(*services.backOffice, applicationId, token, shootId, limits);
    const backoffice::ShotRecordPages pages = co_await std::move(fetching);
    // A newer selection or a logout made this read useless.
    if (shootId != session_.selected() || token != session_.token())
        co_return;
    const bool layoutA = BackOffice::isKnownApplication(services.installation.knownApplicationA, applicationId);
    const bool knownB = BackOffice::isKnownApplication(services.installation.knownApplicationB, applicationId);
    const shots::ShotListReading reading = shots::readShotList(pages, layoutA, knownB, services.installation.scanField);
    ShotListState list;
    list.shootId = shootId;
    if (!reading.ok) {
        // Never shown as a shoot without shots; the last good read stays,
        // marked with its age, and is read again once the back office answers.
        if (shotList.usableFor(shootId)) {
            shotList.reading = ShotListState::Reading::read;
            shotList.notNewer = reading.error;
            showShotListMessage(QStringLiteral("Shots as read at ") +
                                QLocale().toString(shotList.readAt.time(), QLocale::ShortFormat) +
                                QStringLiteral("; not newer: ") + reading.error);
            co_return;
        }
        list.reading = ShotListState::Reading::failed;
        shotList = list;
        showShotListMessage(reading.error);
        co_return;
    }
    list.readAt = QDateTime::currentDateTime();

    list.parent = shotFolders_.parentOf(shootId);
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
    if (shootId != session_.selected())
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
    // The read names kept time and announces shots added and removed, as every read of the shoot does.
    auto handing = shotRecordsCameIn(pages, key);
    co_await std::move(handing);
}

void MainController::followShotList()
{
    if (!shotList.usableFor(session_.selected()))
        return;
    const bool recordsRead = ledger.hasRecords(shotList.shootId);
    for (shots::ShotState& row : shotList.shots) {
        // The sync's records: the back office's values with what was booked
        // since and what still waits in the outbox. Each row its own record's,
        // also where two shots share a name.
        if (recordsRead) {
            if (const ShotRecord* record = ledger.recordWithId(row.shot.recordId)) {
                row.shot.status = record->status;
                row.shot.minutes = record->minutes;
            }
        }
        if (services.outbox && !row.shot.recordId.isEmpty())
            row.waiting = services.outbox->find(row.shot.recordId);
    }
    shotList.current = syncing() ? captureDir_ : QString();
    shotList.running = syncing() ? minutes::fromTicks(ledger.periodsSoFar()) : 0.0f;
    Q_EMIT shotListChanged();
    describeCapture();
    if (shotList.rowOf(shotList.current) >= 0)
        recountShot(shotList.current);
}

void MainController::recountShot(const QString& folderName)
{
    const int row = shotList.rowOf(folderName);
    if (row < 0 || shotList.parent.isEmpty() || !shots::isSafeFolderName(folderName))
        return;
    // Counted off the main thread, as the window's count is.
    const QString shootId = shotList.shootId;
    const QString name = shotList.shots[static_cast<std::size_t>(row)].shot.name;
    const QString folder = shotList.parent + QLatin1Char('/') + folderName;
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

void MainController::takeIntoShotList(const QString& shootId, const std::vector<shots::Shot>& shots)
{
    if (!shotList.usableFor(shootId))
        return;
    const QString folder = syncing() ? captureDir_ : QString();
    const bool wasShot = !folder.isEmpty() && shotList.rowOf(folder) >= 0;
    // A row is its record's; a record without an id is known by its name.
    const auto keyOf = [](const shots::Shot& shot) {
        return shot.recordId.isEmpty() ? QStringLiteral("name:") + shots::nameKey(shot.name) : shot.recordId;
    };
    std::map<QString, shots::ShotState> before;
    for (const shots::ShotState& row : shotList.shots)
        before.emplace(keyOf(row.shot), row);
    std::vector<shots::ShotState> rows;
    QStringList added;
    rows.reserve(shots.size());
    for (const shots::Shot& shot : shots) {
        shots::ShotState row;
        const auto found = before.find(keyOf(shot));
        if (found != before.end()) {
            row = found->second;
        } else {
            added << shot.name;
            if (!shotList.parent.isEmpty())
                row.captures = 0;
        }
        row.shot = shot;
        if (services.outbox && !shot.recordId.isEmpty())
            row.waiting = services.outbox->find(shot.recordId);
        rows.push_back(std::move(row));
    }
    shotList.shots = std::move(rows);
    shotList.readAt = QDateTime::currentDateTime();
    shotList.notNewer.clear();
    shotList.reading = ShotListState::Reading::read;
    Q_EMIT shotListChanged();
    for (const QString& name : added)
        recountShot(name);
    // Whether the folder the sync is on is a shot, now that this read says so.
    const bool isShot = !folder.isEmpty() && shotList.rowOf(folder) >= 0;
    if (isShot && !wasShot)
        showShotListMessage(QStringLiteral("The sync is on ") + folder + QStringLiteral(", now a shot of ") +
                            session_.shootName(shootId) + QStringLiteral(": its time is booked to it."));
    else if (wasShot && !isShot)
        showShotListMessage(QStringLiteral("The sync is on ") + folder + QStringLiteral(", no longer a shot of ") +
                            session_.shootName(shootId) + QStringLiteral(": its time is kept."));
}

void MainController::describeCapture()
{
    // Until a pass has looked since "Shoot This Next", its own line holds.
    if (!lineFollowsCapture_ || syncPasses_ == capturingAtPass_ || captureDir_.isEmpty())
        return;
    const QString now = captureDir_;
    QString text;
    if (!syncing())
        text = QStringLiteral("The sync is stopped; the capture application captures into ") + now + QLatin1Char('.');
    else if (shots::nameKey(now) == shots::nameKey(capturing_))
        text = QStringLiteral("Capturing into ") + capturing_ + QStringLiteral("; the sync is on it.");
    else
        text = QStringLiteral("The sync is on ") + now + QLatin1Char('.');
    const bool follows = syncing();
    if (text != shotList.message)
        showShotListMessage(text);
    lineFollowsCapture_ = follows;
}

void MainController::scanned(const QString& code)
{
    // A scanner's code is short; a longer text is refused before it is
    // looked at further, and never repeated whole.
    if (code.size() > kLongestScanCode + 64 || code.trimmed().size() > kLongestScanCode) {
        showShotListMessage(QStringLiteral("A code of %1 characters was scanned; no code is longer than %2: nothing "
                                           "changed.")
                                .arg(code.size())
                                .arg(kLongestScanCode));
        return;
    }
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        return;
    const QString shown = shots::shownName(wanted);
    if (!shotList.usableFor(session_.selected())) {
        showShotListMessage(QStringLiteral("Scanned “") + shown +
                            QStringLiteral("”, but the shot list is not read yet: nothing changed."));
        return;
    }
    // A shot's name or its scan field; an exact match first, then one with
    // case and surrounding spaces ignored, each only when one shot has it.
    const auto matching = [&](bool exact) {
        const auto same = [&](const QString& value) {
            if (value.isEmpty())
                return false;
            return exact ? shots::nameKey(value) == shots::nameKey(wanted)
                         : shots::nameKey(value.trimmed()).toCaseFolded() == shots::nameKey(wanted).toCaseFolded();
        };
        QStringList names;
        for (const shots::ShotState& row : shotList.shots)
            if (same(row.shot.name) || same(row.shot.scanValue))
                names << row.shot.name;
        return names;
    };
    QStringList names = matching(true);
    if (names.isEmpty())
        names = matching(false);
    if (names.isEmpty()) {
        showShotListMessage(QStringLiteral("No shot of this shoot has the code “") + shown +
                            QStringLiteral("”: nothing changed."));
        return;
    }
    if (names.size() > 1) {
        QStringList listed;
        for (const QString& name : names)
            listed << shots::shownName(name);
        showShotListMessage(QStringLiteral("The code “") + shown +
                            QStringLiteral("” matches %1 shots (").arg(names.size()) +
                            listed.join(QStringLiteral(", ")) + QStringLiteral("): nothing changed."));
        return;
    }
    shootThisNextPressed(names.first());
}
