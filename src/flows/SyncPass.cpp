// The sync pass: follows the capture folder and closes the shot of a folder
// that was left, or of the current one on a stop or logout.
#include <algorithm>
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
#include "ledger/Journal.h"
#include "outbox/Outbox.h"
#include "shots/CaptureTree.h"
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
    bool found = !serverDir.isEmpty();
    if (serverDir.isEmpty()) {
        const QString script = capture::captureFolderScript(process::captureAppName);
        folderQuestion_ = newScriptCancel();
        const ScriptOutcome answer = co_await runSyncScript(script, folderQuestion_);
        const bool stopped = folderQuestion_ && folderQuestion_->load();
        folderQuestion_.reset();
        const ScriptOutcome outcome = capture::folderAnswer(answer);
        if (outcome.hasText()) {
            found = true;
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
    // Seen to change while another operation held the queue: each folder
    // from when it was seen there. What this pass found is the latest step.
    std::vector<FolderStep> steps = takeFolderSteps(askedAt);
    if (!left.isEmpty() && found) {
        const QString& latest = steps.empty() ? left : steps.back().folder;
        // One folder, whichever Unicode form its name comes back in.
        if (shots::nameKey(latest) != shots::nameKey(booking.captureDir))
            steps.push_back({booking.captureDir, askedAt});
    } else if (!steps.empty()) {
        // No answer now: the folder is the one last seen.
        booking.captureDir = steps.back().folder;
    }
    // The time up to the Stop press, not up to the end of a slow question.
    const qint64 endsAt = stopPressedAt_ && finalPass ? *stopPressedAt_ : askedAt;
    if (finalPass)
        std::erase_if(steps, [endsAt](const FolderStep& step) { return step.at >= endsAt; });
    const bool changed = !left.isEmpty() && !steps.empty();
    booking.activeCaptureDir = booking.captureDir;
    process::lastCaptureDir = booking.captureDir;
    if (!changed && !finalPass) {
        // The time since this sync's start is the first folder's it finds.
        if (!booking.runningEntry && !booking.captureDir.isEmpty())
            beginEntry(booking.captureDir);
        keepRunningEntryCurrent();
        co_return;
    }

    // A final pass before any folder was known books to the folder found now.
    Stretches booked = bookSteps(left.isEmpty() ? booking.captureDir : left, steps);
    if (finalPass) {
        closeStretch(booked, endsAt, booking.captureDir);
        tamsel::logLine("RUNNING last shot block");
    }
    // Each shot booked gets its metadata once, as its latest close left it.
    std::vector<std::pair<QString, ShotRecord>> pushes;
    for (auto shot = booked.shots.rbegin(); shot != booked.shots.rend(); ++shot)
        if (std::none_of(pushes.begin(), pushes.end(), [&](const auto& pushed) { return pushed.first == shot->first; }))
            pushes.push_back(*shot);
    for (auto push = pushes.rbegin(); push != pushes.rend(); ++push)
        co_await pushShotMetadata(push->first, push->second);
}

int MainController::periodsUpTo(qint64 at)
{
    const int periods = booking.clock.takePeriods(at);
    tamsel::logLine(QStringLiteral("Time counter: ") + QString::number(periods) + QStringLiteral(" AND shotCalc is ") +
                    minutes::text(minutes::fromTicks(periods)));
    return periods;
}

void MainController::closeStretch(Stretches& booked, qint64 until, const QString& next)
{
    // Whole periods, the rest left on the clock for the next stretch.
    const int periods = periodsUpTo(until);
    if (!booking.runningEntry && !booked.last.isEmpty())
        beginEntry(booked.last);
    if (const std::optional<ShotRecord> shot = bookClose(booked.last, periods))
        booked.shots.emplace_back(booked.last, *shot);
    tamsel::logLine(QStringLiteral("CAPTURE FOLDER HAS CHANGED from ") + booked.last + QStringLiteral(" to ") + next);
}

MainController::Stretches MainController::bookSteps(const QString& from, const std::vector<FolderStep>& steps)
{
    Stretches booked{from, {}};
    for (const FolderStep& step : steps) {
        closeStretch(booked, step.at, step.folder);
        beginEntry(step.folder);
        booked.last = step.folder;
    }
    return booked;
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
    const std::vector<ledger::JournalEntry> named =
        services.journal->name(session.user(), key.applicationId, key.shootId,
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
    const qint64 endsAt = stopPressedAt_ ? *stopPressedAt_ : booking.clock.now();
    // Moves a watch saw meanwhile are booked as the pass would book them,
    // without its scripts: no question or push on the way out.
    const std::vector<FolderStep> steps = folder.isEmpty() ? std::vector<FolderStep>{} : takeFolderSteps(endsAt);
    const QString last = bookSteps(folder, steps).last;
    const int periods = periodsUpTo(endsAt);
    tamsel::logLine(QStringLiteral("Booking the time of ") + last + QStringLiteral(" on the way out"));
    if (!booking.runningEntry && !last.isEmpty())
        beginEntry(last);
    bookClose(last, periods);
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
