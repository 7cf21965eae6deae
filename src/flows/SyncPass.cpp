// The sync pass: follows the capture folder and closes the shot of a folder
// that was left, or of the current one on a stop or logout.
#include <set>

#include "capture/CaptureCountFeed.h"
#include "capture/CaptureProblem.h"
#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"
#include "shots/CaptureTree.h"
#include "ledger/Journal.h"
#include "outbox/Outbox.h"
#include "sync/Minutes.h"
#include "sync/PathNames.h"

QCoro::Task<> MainController::syncPass(bool finalPass)
{
    ++syncPasses_;
    // The counter's answer stands in for asking only while a phone keeps
    // polling: one published since the previous tick. An older one may name a
    // folder the capture application has long left.
    const QString serverDir = serverCaptureDir::takeFresh().value_or(QString());
    syncPassRunning_ = true;
    struct PassEnd {
        bool& running;
        ~PassEnd() { running = false; }
    } passEnd{syncPassRunning_};
    // A folder found changed was changed before it was asked for: the time
    // the capture application then took to answer is not the old shot's.
    const qint64 askedAt = booking.clock.now();
    if (serverDir.isEmpty()) {
        const QString script = capture::captureFolderScript(process::captureAppName);
        folderQuestion_ = newScriptCancel();
        const ScriptOutcome answer = co_await runSyncScript(script, folderQuestion_);
        const bool stopped = folderQuestion_ && folderQuestion_->load();
        folderQuestion_.reset();
        const ScriptOutcome outcome = capture::folderAnswer(answer);
        if (outcome.hasText()) {
            captureProblemShown_.reset();
            capture::countForWindow(*outcome.text);
            const QString name = lastPathComponent(*outcome.text);
            booking.captureDir = name;
            showSyncedFolder(name);
            tamsel::logLine(QStringLiteral("Cap from loop ") + name);
        } else if (outcome.kind != ScriptOutcome::Kind::result) {
            if (outcome.kind == ScriptOutcome::Kind::error)
                tamsel::logLine(QStringLiteral("error: ") + outcome.error);
            // A question a Stop ended says nothing about the capture application.
            if (!stopped)
                showCaptureProblem(outcome);
        }
    } else {
        captureProblemShown_.reset();
        capture::countForWindow(serverDir);
        const QString name = lastPathComponent(serverDir);
        booking.captureDir = name;
        showSyncedFolder(name);
        tamsel::logLine(QStringLiteral("Cap from server ") + booking.captureDir);
    }

    const QString left = booking.activeCaptureDir;
    // One folder, whichever Unicode form its name comes back in.
    const bool changed = !left.isEmpty() && shots::nameKey(left) != shots::nameKey(booking.captureDir);
    const bool closes = changed || finalPass;
    // Seen to change while another operation held the queue: left then.
    const qint64 leftAt = takeFolderLeftAt(askedAt);
    booking.activeCaptureDir = booking.captureDir;
    process::lastCaptureDir = booking.captureDir;
    if (!closes) {
        // The time since this sync's start is the first folder's it finds.
        if (!booking.runningEntry && !booking.captureDir.isEmpty())
            beginEntry(booking.captureDir);
        keepRunningEntryCurrent();
        co_return;
    }

    // The time up to the Stop press, not up to the end of a slow question.
    const int periods = booking.clock.takePeriods(stopPressedAt_ && finalPass ? *stopPressedAt_
                                                  : changed                   ? leftAt
                                                                              : askedAt);
    tamsel::logLine(QStringLiteral("Time counter: ") + QString::number(periods) + QStringLiteral(" AND shotCalc is ") +
                    minutes::text(minutes::fromTicks(periods)));
    // A final pass before any folder was known books to the folder found now.
    const QString closed = left.isEmpty() ? booking.captureDir : left;
    if (!booking.runningEntry && !closed.isEmpty())
        beginEntry(closed);
    const std::optional<ShotRecord> shot = bookClose(closed, periods);
    tamsel::logLine(QStringLiteral("CAPTURE FOLDER HAS CHANGED from ") + left + QStringLiteral(" to ") +
                    booking.captureDir);
    if (finalPass)
        tamsel::logLine("RUNNING last shot block");
    else
        beginEntry(booking.captureDir);
    if (shot)
        co_await pushShotMetadata(closed, *shot);
}

void MainController::beginEntry(const QString& folder)
{
    booking.runningEntry.reset();
    if (!services.journal || folder.isEmpty())
        return;
    const QString shootId = state.shootIDVal;
    booking.runningEntry =
        services.journal->begin({session.user(), session.applicationId(), shootId, shootName(shootId), folder});
}

void MainController::keepRunningEntryCurrent()
{
    if (services.journal && booking.runningEntry)
        services.journal->extend(*booking.runningEntry, booking.clock.periodsSoFar());
}

std::optional<ShotRecord> MainController::bookClose(const QString& folder, int periods)
{
    const QString shootId = state.shootIDVal;
    const std::optional<qint64> entry = booking.runningEntry;
    booking.runningEntry.reset();
    const QString minutesText = minutes::text(minutes::fromTicks(periods));
    if (folder.isEmpty() || !entry) {
        // No pass has found a capture folder yet: there is no shot to name.
        tamsel::logLine(QStringLiteral("No capture folder known yet: ") + minutesText +
                        QStringLiteral(" minutes not booked"));
        return std::nullopt;
    }
    if (!booking.hasRecords(shootId)) {
        services.journal->close(*entry, periods, {}, ledger::JournalEntry::KeptReason::noReadYet);
        tamsel::logLine(QStringLiteral("Shot records not read yet: ") + minutesText + QStringLiteral(" minutes of ") +
                        folder + QStringLiteral(" kept until they are"));
        return std::nullopt;
    }
    const ShotRecord* record = booking.record(folder);
    if (!record || record->id.isEmpty()) {
        services.journal->close(*entry, periods, {}, ledger::JournalEntry::KeptReason::noShot);
        tamsel::logLine(folder + QStringLiteral(" is not a shot of ") + shootName(shootId) + QStringLiteral(": ") +
                        minutesText + QStringLiteral(" minutes kept, not booked to any shot"));
        return std::nullopt;
    }
    services.journal->close(*entry, periods, {record->id, record->name}, ledger::JournalEntry::KeptReason::none);
    // The back office's total as read, with what waits to be added to it (this close included).
    const std::optional<ShotUpdate> waiting = services.outbox ? services.outbox->find(record->id) : std::nullopt;
    const float adding = waiting && !waiting->legacy && waiting->bookedBy == session.user()
                             ? minutes::read(waiting->minutes)
                             : minutes::fromTicks(periods);
    const float total = minutes::read(record->minutes) + adding;
    tamsel::logLine(QStringLiteral("Length of shot was ") + minutes::text(total) + QStringLiteral(" minutes"));
    if (services.outbox)
        services.outbox->resume();
    // A copy: a read may replace the records while the metadata is pushed.
    return *record;
}

QCoro::Task<> MainController::bookKeptTime(Booking::ReadKey key)
{
    if (!services.journal)
        co_return;
    const std::vector<ledger::JournalEntry> named = services.journal->name(
        session.user(), key.applicationId, key.shootId,
        [this](const QString& folder) -> std::optional<ledger::Journal::Named> {
            const ShotRecord* record = booking.record(folder);
            if (!record)
                return std::nullopt;
            return ledger::Journal::Named{record->id, record->name};
        });
    if (named.empty())
        co_return;
    if (services.outbox)
        services.outbox->resume();
    std::set<QString> pushed;
    for (const ledger::JournalEntry& entry : named) {
        tamsel::logLine(QStringLiteral("Booking ") + minutes::text(ledger::minutesOf(entry.periods)) +
                        QStringLiteral(" minutes kept for ") + entry.folder);
        if (!syncing() || !pushed.insert(entry.folder).second)
            continue;
        if (const ShotRecord* record = booking.record(entry.folder)) {
            const ShotRecord shot = *record;
            co_await pushShotMetadata(entry.folder, shot);
        }
    }
}

void MainController::bookBeforeQuit()
{
    if (!syncing())
        return;
    const QString folder = booking.activeCaptureDir.isEmpty() ? booking.captureDir : booking.activeCaptureDir;
    // A Stop, Logout or shoot change still waiting for its final pass ends
    // the shot at its press.
    const int periods = stopPressedAt_ ? booking.clock.takePeriods(*stopPressedAt_) : booking.clock.takePeriods();
    tamsel::logLine(QStringLiteral("Time counter: ") + QString::number(periods) + QStringLiteral(" AND shotCalc is ") +
                    minutes::text(minutes::fromTicks(periods)));
    tamsel::logLine(QStringLiteral("Booking the time of ") + folder + QStringLiteral(" on the way out"));
    if (!booking.runningEntry && !folder.isEmpty())
        beginEntry(folder);
    bookClose(folder, periods);
}

bool MainController::syncing() const
{
    return state.syncRunning;
}

QString MainController::shootName(const QString& shootId) const
{
    for (const ShootRow& row : state.data)
        if (row.value(QStringLiteral("shootIdentifier")) == shootId)
            return row.value(QStringLiteral("shootName"));
    return shootId;
}

void MainController::showSyncedFolder(const QString& name)
{
    const QString shootId = state.shootIDVal;
    if (!booking.hasRecords(shootId) || booking.record(name)) {
        view.setHelloLabel(withRefusedPushes(QStringLiteral("Syncing folder ") + name));
        return;
    }
    QString text = QStringLiteral("Capturing into ") + name + QStringLiteral(", which is not a shot of ") +
                   shootName(shootId) + QStringLiteral(": its time is not booked");
    int kept = 0;
    if (services.journal)
        for (const ledger::JournalEntry& entry : services.journal->entriesOfShoot(session.applicationId(), shootId))
            if (entry.state == ledger::JournalEntry::State::kept && entry.owner == session.user() &&
                entry.folder == name)
                kept += entry.periods;
    if (kept > 0)
        text += QStringLiteral(" (") + minutes::forPeople(ledger::minutesOf(kept)) + QStringLiteral(" kept so far)");
    view.setHelloLabel(withRefusedPushes(text));
}

void MainController::showCaptureProblem(const ScriptOutcome& outcome)
{
    // Once per kind of problem: the same one at every tick changes nothing.
    const capture::Problem problem = capture::problemOf(process::captureAppName, outcome);
    if (captureProblemShown_ == problem.what)
        return;
    captureProblemShown_ = problem.what;
    // The capture application's own error text is not bounded; the status line is.
    constexpr qsizetype kLongest = 300;
    const QString what =
        problem.what.size() > kLongest ? problem.what.left(kLongest) + QStringLiteral("…") : problem.what;
    view.setHelloLabel(what + QLatin1Char(' ') + problem.fix);
}
