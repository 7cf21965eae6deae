// The sync's look at the capture folder while another operation holds the
// queue: a panel, an alert that asks something, a slow save. Nothing changes
// but the note of each folder it was seen in and from when; the tick that is
// owed meanwhile then books each of those stretches to its own folder, not
// all of it to the folder found once the queue came free.
#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"
#include "shots/CaptureTree.h"
#include "sync/PathNames.h"

namespace {
// The moves noted between two passes: 25 minutes of a move at every firing.
constexpr std::size_t kMostFolderSteps = 300;
}  // namespace

void MainController::watchFolderWhileBusy()
{
    if (!syncing() || syncPassRunning_ || folderWatchRunning_ || activeCaptureDir_.isEmpty())
        return;
    const qint64 askedAt = ledger.now();
    // The counter's folder as the sync would take it, without taking it.
    if (const std::optional<QString> counted = serverCaptureDir::publishedWithin(serverCaptureDir::kFreshFor)) {
        noteFolderSeen(lastPathComponent(*counted), askedAt);
        return;
    }
    folderWatchRunning_ = true;
    const ScriptRunner& scripts = services.scripts ? *services.scripts : ScriptRunner::standard();
    auto asking = scripts.runAsync(capture::captureFolderScript(process::captureAppName));
    QCoro::connect(std::move(asking), this, [this, askedAt](const ScriptOutcome& answer) {
        folderWatchRunning_ = false;
        const ScriptOutcome outcome = capture::folderAnswer(answer);
        if (outcome.hasText())
            noteFolderSeen(lastPathComponent(*outcome.text), askedAt);
    });
}

void MainController::noteFolderSeen(const QString& name, qint64 at)
{
    // A pass ran since the question was asked: it has seen for itself.
    if (!syncing() || syncPassRunning_ || at < lastPassAskedAt_)
        return;
    const QString& latest = folderSteps_.empty() ? activeCaptureDir_ : folderSteps_.back().folder;
    if (shots::nameKey(name) == shots::nameKey(latest))
        return;
    // A return to an earlier folder is a stretch of its own, booked to it.
    folderSteps_.push_back({name, at});
    if (folderSteps_.size() <= kMostFolderSteps)
        return;
    // Bounded: the oldest step gives way, its stretch going to the folder
    // before it, which two moves in the same look would leave out anyway.
    tamsel::logLine(QStringLiteral("Too many folder changes while busy: the time on ") + folderSteps_.front().folder +
                    QStringLiteral(" goes to the folder before it"));
    folderSteps_.erase(folderSteps_.begin());
    const QString& before = activeCaptureDir_;
    if (!folderSteps_.empty() && shots::nameKey(folderSteps_.front().folder) == shots::nameKey(before))
        folderSteps_.erase(folderSteps_.begin());
}

std::vector<MainController::FolderStep> MainController::takeFolderSteps(qint64 askedAt)
{
    std::vector<FolderStep> steps = std::exchange(folderSteps_, {});
    lastPassAskedAt_ = askedAt;
    std::erase_if(steps, [askedAt](const FolderStep& step) { return step.at >= askedAt; });
    return steps;
}
