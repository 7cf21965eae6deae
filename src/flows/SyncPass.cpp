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
#include "flows/MetadataPush.h"
#include "flows/ProcessValues.h"
#include "flows/SessionFlow.h"
#include "flows/SyncFlow.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "shots/CaptureTree.h"
#include "sync/Minutes.h"
#include "sync/PathNames.h"

QCoro::Task<> SyncFlow::syncPass(bool finalPass)
{
    ++syncPasses_;
    // The counter's answer stands in for asking only while a phone keeps
    // polling: one published since the previous tick. An older one may name a
    // folder the capture application has long left.
    const QString serverDir = serverCaptureDir::takeFresh().value_or(QString());
    folderWatch_.passBegins();
    struct PassEnd {
        FolderWatch& watch;
        ~PassEnd() { watch.passEnds(); }
    } passEnd{folderWatch_};
    // A folder found changed was changed before it was asked for: the time
    // the capture application then took to answer is not the old shot's.
    const qint64 askedAt = ledger_.now();
    bool found = !serverDir.isEmpty();
    if (serverDir.isEmpty()) {
        const QString script = capture::captureFolderScript(process::captureAppName);
        folderQuestion_ = newScriptCancel();
        const ScriptOutcome answer = co_await metadata_.run(script, folderQuestion_);
        const bool stopped = folderQuestion_ && folderQuestion_->load();
        folderQuestion_.reset();
        const ScriptOutcome outcome = capture::folderAnswer(answer);
        if (outcome.hasText()) {
            found = true;
            captureProblemShown_.reset();
            capture::countForWindow(*outcome.text);
            const QString name = lastPathComponent(*outcome.text);
            captureDir_ = name;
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
        captureDir_ = name;
        showSyncedFolder(name);
        tamsel::logLine(QStringLiteral("Cap from server ") + captureDir_);
    }

    const QString left = activeCaptureDir_;
    // Seen to change while another operation held the queue: each folder
    // from when it was seen there. What this pass found is the latest step.
    std::vector<FolderStep> steps = folderWatch_.take(askedAt);
    if (!left.isEmpty() && found) {
        const QString& latest = steps.empty() ? left : steps.back().folder;
        // One folder, whichever Unicode form its name comes back in.
        if (shots::nameKey(latest) != shots::nameKey(captureDir_))
            steps.push_back({captureDir_, askedAt});
    } else if (!steps.empty()) {
        // No answer now: the folder is the one last seen.
        captureDir_ = steps.back().folder;
    }
    // The time up to the Stop press, not up to the end of a slow question.
    const qint64 endsAt = stopPressedAt_ && finalPass ? *stopPressedAt_ : askedAt;
    if (finalPass)
        std::erase_if(steps, [endsAt](const FolderStep& step) { return step.at >= endsAt; });
    const bool changed = !left.isEmpty() && !steps.empty();
    activeCaptureDir_ = captureDir_;
    process::lastCaptureDir = captureDir_;
    if (!changed && !finalPass) {
        // The time since this sync's start is the first folder's it finds.
        if (!ledger_.running() && !captureDir_.isEmpty())
            ledger_.stretchBegins(captureDir_);
        ledger_.tick();
        co_return;
    }

    // A final pass before any folder was known books to the folder found now.
    Stretches booked = bookSteps(left.isEmpty() ? captureDir_ : left, steps);
    if (finalPass) {
        closeStretch(booked, endsAt, captureDir_);
        tamsel::logLine("RUNNING last shot block");
    }
    // Each shot booked gets its metadata once, as its latest close left it.
    std::vector<std::pair<QString, ShotRecord>> pushes;
    for (auto shot = booked.shots.rbegin(); shot != booked.shots.rend(); ++shot)
        if (std::none_of(pushes.begin(), pushes.end(), [&](const auto& pushed) { return pushed.first == shot->first; }))
            pushes.push_back(*shot);
    for (auto push = pushes.rbegin(); push != pushes.rend(); ++push)
        co_await metadata_.push(push->first, push->second);
}

void SyncFlow::closeStretch(Stretches& booked, qint64 until, const QString& next)
{
    // Whole periods, the rest left on the clock for the next stretch.
    const int periods = ledger_.takePeriods(until);
    if (!ledger_.running() && !booked.last.isEmpty())
        ledger_.stretchBegins(booked.last);
    if (const std::optional<ShotRecord> shot = ledger_.folderLeft(booked.last, periods))
        booked.shots.emplace_back(booked.last, *shot);
    tamsel::logLine(QStringLiteral("CAPTURE FOLDER HAS CHANGED from ") + booked.last + QStringLiteral(" to ") + next);
}

SyncFlow::Stretches SyncFlow::bookSteps(const QString& from, const std::vector<FolderStep>& steps)
{
    Stretches booked{from, {}};
    for (const FolderStep& step : steps) {
        closeStretch(booked, step.at, step.folder);
        ledger_.stretchBegins(step.folder);
        booked.last = step.folder;
    }
    return booked;
}

QCoro::Task<> SyncFlow::pushBookedMetadata(std::vector<ledger::JournalEntry> booked)
{
    std::set<QString> pushed;
    for (const ledger::JournalEntry& entry : booked) {
        if (!syncing() || !pushed.insert(entry.folder).second)
            continue;
        if (const ShotRecord* record = ledger_.recordWithId(entry.recordId)) {
            const ShotRecord shot = *record;
            const QString folder = entry.folder;
            co_await metadata_.push(folder, shot);
        }
    }
}

void SyncFlow::bookBeforeQuit()
{
    if (!syncing())
        return;
    const QString folder = activeCaptureDir_.isEmpty() ? captureDir_ : activeCaptureDir_;
    // A Stop, Logout or shoot change still waiting for its final pass ends
    // the shot at its press.
    const qint64 endsAt = stopPressedAt_ ? *stopPressedAt_ : ledger_.now();
    // Moves a watch saw meanwhile are booked as the pass would book them,
    // without its scripts: no question or push on the way out.
    const std::vector<FolderStep> steps = folder.isEmpty() ? std::vector<FolderStep>{} : folderWatch_.take(endsAt);
    const QString last = bookSteps(folder, steps).last;
    const int periods = ledger_.takePeriods(endsAt);
    tamsel::logLine(QStringLiteral("Booking the time of ") + last + QStringLiteral(" on the way out"));
    if (!ledger_.running() && !last.isEmpty())
        ledger_.stretchBegins(last);
    ledger_.folderLeft(last, periods);
}

void SyncFlow::showSyncedFolder(const QString& name)
{
    const QString shootId = session_.selected();
    const int named = ledger_.recordsNamed(name);
    if (!ledger_.hasRecords(shootId) || named == 1) {
        view_.setHelloLabel(metadata_.withRefusals(QStringLiteral("Syncing folder ") + name));
        return;
    }
    QString text = named > 1 ? QStringLiteral("Capturing into ") + name +
                                   QStringLiteral(", which %1 shots of ").arg(named) + session_.shootName(shootId) +
                                   QStringLiteral(
                                       " are named: its time waits until you choose the record in the shot "
                                       "updates waiting")
                             : QStringLiteral("Capturing into ") + name + QStringLiteral(", which is not a shot of ") +
                                   session_.shootName(shootId) + QStringLiteral(": its time is not booked");
    const int kept = ledger_.keptPeriods(shootId, name);
    if (kept > 0)
        text += QStringLiteral(" (") + minutes::forPeople(ledger::minutesOf(kept)) + QStringLiteral(" kept so far)");
    view_.setHelloLabel(metadata_.withRefusals(text));
}

void SyncFlow::showCaptureProblem(const ScriptOutcome& outcome)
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
    view_.setHelloLabel(what + QLatin1Char(' ') + problem.fix);
}
