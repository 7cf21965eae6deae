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
#include "core/OperationQueue.h"
#include "core/Preferences.h"
#include "core/WithinTime.h"
#include "core/WorkerTask.h"
#include "flows/MetadataPush.h"
#include "flows/ProcessValues.h"
#include "flows/Services.h"
#include "flows/SessionFlow.h"
#include "flows/ShotFolderCreation.h"
#include "flows/ShotListFlow.h"
#include "ledger/Delivery.h"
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

ShotListFlow::ShotListFlow(const Services& services, OperationQueue& operations, ledger::Ledger& ledger,
                           const SessionFlow& session, MetadataPush& metadata, const ShotFolderCreation& folders,
                           Asks asks, QObject* parent)
    : QObject(parent),
      services_(services),
      operations_(operations),
      ledger_(ledger),
      session_(session),
      metadata_(metadata),
      folders_(folders),
      asks_(std::move(asks))
{
}

bool ShotListFlow::behind() const
{
    return list_.reading == ShotListState::Reading::failed || !list_.notNewer.isEmpty();
}

void ShotListFlow::refresh()
{
    if (session_.token().isEmpty() || session_.selected().isEmpty()) {
        clear();
        return;
    }
    list_.reading = ShotListState::Reading::reading;
    list_.message = QStringLiteral("Reading the shot list…");
    Q_EMIT changed();
    operations_.enqueue(this, [this] { return load(); });
}

void ShotListFlow::clear()
{
    list_ = {};
    Q_EMIT changed();
}

void ShotListFlow::showMessage(const QString& text)
{
    lineFollowsCapture_ = false;
    list_.message = text;
    tamsel::logLine(QStringLiteral("Shot list: ") + text);
    Q_EMIT changed();
}

QCoro::Task<> ShotListFlow::load()
{
    const QString shootId = session_.selected();
    const QString token = session_.token();
    if (token.isEmpty() || shootId.isEmpty())
        co_return;
    const QString applicationId = Preferences::clientID();
    ledger::Ledger::ReadKey key = ledger_.readKey(shootId);
    key.applicationId = applicationId;
    backoffice::PageLimits limits;
    limits.perPage = kBackOfficeLimit;
    limits.total = kBackOfficeTotal;
    auto fetching = backoffice::readShotRecordPages(*services_.backOffice, applicationId, token, shootId, limits);
    const backoffice::ShotRecordPages pages = co_await std::move(fetching);
    // A newer selection or a logout made this read useless.
    if (shootId != session_.selected() || token != session_.token())
        co_return;
    const bool layoutA = BackOffice::isKnownApplication(services_.installation.knownApplicationA, applicationId);
    const bool knownB = BackOffice::isKnownApplication(services_.installation.knownApplicationB, applicationId);
    const shots::ShotListReading reading =
        shots::readShotList(pages, layoutA, knownB, services_.installation.scanField);
    ShotListState list;
    list.shootId = shootId;
    if (!reading.ok) {
        // Never shown as a shoot without shots; the last good read stays,
        // marked with its age, and is read again once the back office answers.
        if (list_.usableFor(shootId)) {
            list_.reading = ShotListState::Reading::read;
            list_.notNewer = reading.error;
            showMessage(QStringLiteral("Shots as read at ") +
                        QLocale().toString(list_.readAt.time(), QLocale::ShortFormat) +
                        QStringLiteral("; not newer: ") + reading.error);
            co_return;
        }
        list.reading = ShotListState::Reading::failed;
        list_ = list;
        showMessage(reading.error);
        co_return;
    }
    list.readAt = QDateTime::currentDateTime();

    list.parent = folders_.parentOf(shootId);
    QString parentNote;
    if (list.parent.isEmpty()) {
        const ScriptRunner& scripts = services_.scripts ? *services_.scripts : ScriptRunner::standard();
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
    const QList<ShotUpdate> waiting = services_.outbox ? services_.outbox->updates() : QList<ShotUpdate>();
    list.shots = shots::shotStates(reading.shots, folders, waiting);
    list.reading = ShotListState::Reading::read;
    list_ = list;
    QString text = QString::number(list.shots.size()) + QStringLiteral(" shots");
    if (folders)
        text += QStringLiteral(", captures counted in ") + list.parent;
    else
        text += QStringLiteral("; captures not counted. ") + parentNote;
    if (asks_.syncing())
        follow();
    showMessage(text);
    // The read names kept time and announces shots added and removed, as every read of the shoot does.
    auto handing = asks_.recordsCameIn(pages, key);
    co_await std::move(handing);
}

void ShotListFlow::follow()
{
    if (!list_.usableFor(session_.selected()))
        return;
    const bool recordsRead = ledger_.hasRecords(list_.shootId);
    for (shots::ShotState& row : list_.shots) {
        // The sync's records: the back office's values with what was booked
        // since and what still waits in the outbox. Each row its own record's,
        // also where two shots share a name.
        if (recordsRead) {
            if (const ShotRecord* record = ledger_.recordWithId(row.shot.recordId)) {
                row.shot.status = record->status;
                row.shot.minutes = record->minutes;
            }
        }
        if (services_.outbox && !row.shot.recordId.isEmpty())
            row.waiting = services_.outbox->find(row.shot.recordId);
    }
    list_.current = asks_.syncing() ? asks_.syncFolder() : QString();
    list_.running = asks_.syncing() ? minutes::fromTicks(ledger_.periodsSoFar()) : 0.0f;
    Q_EMIT changed();
    describeCapture();
    if (list_.rowOf(list_.current) >= 0)
        recountShot(list_.current);
}

void ShotListFlow::recountShot(const QString& folderName)
{
    const int row = list_.rowOf(folderName);
    if (row < 0 || list_.parent.isEmpty() || !shots::isSafeFolderName(folderName))
        return;
    // Counted off the main thread, as the window's count is.
    const QString shootId = list_.shootId;
    const QString name = list_.shots[static_cast<std::size_t>(row)].shot.name;
    const QString folder = list_.parent + QLatin1Char('/') + folderName;
    auto counting = tamsel::onWorkerWithin([folder] { return capture::captureFileCount(folder); }, kRecountLimit);
    QCoro::connect(std::move(counting), this,
                   [this, shootId, name](const std::optional<std::optional<std::size_t>>& counted) {
                       const int at = list_.rowOf(name);
                       if (!counted || list_.shootId != shootId || at < 0)
                           return;
                       list_.shots[static_cast<std::size_t>(at)].captures = *counted;
                       Q_EMIT changed();
                   });
}

void ShotListFlow::takeRead(const QString& shootId, const std::vector<shots::Shot>& shots)
{
    if (!list_.usableFor(shootId))
        return;
    const QString folder = asks_.syncing() ? asks_.syncFolder() : QString();
    const bool wasShot = !folder.isEmpty() && list_.rowOf(folder) >= 0;
    // A row is its record's; a record without an id is known by its name.
    const auto keyOf = [](const shots::Shot& shot) {
        return shot.recordId.isEmpty() ? QStringLiteral("name:") + shots::nameKey(shot.name) : shot.recordId;
    };
    std::map<QString, shots::ShotState> before;
    for (const shots::ShotState& row : list_.shots)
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
            if (!list_.parent.isEmpty())
                row.captures = 0;
        }
        row.shot = shot;
        if (services_.outbox && !shot.recordId.isEmpty())
            row.waiting = services_.outbox->find(shot.recordId);
        rows.push_back(std::move(row));
    }
    list_.shots = std::move(rows);
    list_.readAt = QDateTime::currentDateTime();
    list_.notNewer.clear();
    list_.reading = ShotListState::Reading::read;
    Q_EMIT changed();
    for (const QString& name : added)
        recountShot(name);
    // Whether the folder the sync is on is a shot, now that this read says so.
    const bool isShot = !folder.isEmpty() && list_.rowOf(folder) >= 0;
    if (isShot && !wasShot)
        showMessage(QStringLiteral("The sync is on ") + folder + QStringLiteral(", now a shot of ") +
                    session_.shootName(shootId) + QStringLiteral(": its time is booked to it."));
    else if (wasShot && !isShot)
        showMessage(QStringLiteral("The sync is on ") + folder + QStringLiteral(", no longer a shot of ") +
                    session_.shootName(shootId) + QStringLiteral(": its time is kept."));
}

void ShotListFlow::describeCapture()
{
    // Until a pass has looked since "Shoot This Next", its own line holds.
    if (!lineFollowsCapture_ || asks_.passes() == capturingAtPass_ || asks_.syncFolder().isEmpty())
        return;
    const QString now = asks_.syncFolder();
    QString text;
    if (!asks_.syncing())
        text = QStringLiteral("The sync is stopped; the capture application captures into ") + now + QLatin1Char('.');
    else if (shots::nameKey(now) == shots::nameKey(capturing_))
        text = QStringLiteral("Capturing into ") + capturing_ + QStringLiteral("; the sync is on it.");
    else
        text = QStringLiteral("The sync is on ") + now + QLatin1Char('.');
    const bool follows = asks_.syncing();
    if (text != list_.message)
        showMessage(text);
    lineFollowsCapture_ = follows;
}

void ShotListFlow::scanned(const QString& code)
{
    // A scanner's code is short; a longer text is refused before it is
    // looked at further, and never repeated whole.
    if (code.size() > kLongestScanCode + 64 || code.trimmed().size() > kLongestScanCode) {
        showMessage(QStringLiteral("A code of %1 characters was scanned; no code is longer than %2: nothing "
                                   "changed.")
                        .arg(code.size())
                        .arg(kLongestScanCode));
        return;
    }
    const QString wanted = code.trimmed();
    if (wanted.isEmpty())
        return;
    const QString shown = shots::shownName(wanted);
    if (!list_.usableFor(session_.selected())) {
        showMessage(QStringLiteral("Scanned “") + shown +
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
        for (const shots::ShotState& row : list_.shots)
            if (same(row.shot.name) || same(row.shot.scanValue))
                names << row.shot.name;
        return names;
    };
    QStringList names = matching(true);
    if (names.isEmpty())
        names = matching(false);
    if (names.isEmpty()) {
        showMessage(QStringLiteral("No shot of this shoot has the code “") + shown +
                    QStringLiteral("”: nothing changed."));
        return;
    }
    if (names.size() > 1) {
        QStringList listed;
        for (const QString& name : names)
            listed << shots::shownName(name);
        showMessage(QStringLiteral("The code “") + shown + QStringLiteral("” matches %1 shots (").arg(names.size()) +
                    listed.join(QStringLiteral(", ")) + QStringLiteral("): nothing changed."));
        return;
    }
    shootThisNextPressed(names.first());
}
