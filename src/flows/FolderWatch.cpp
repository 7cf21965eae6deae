// The sync's look at the capture folder while another operation holds the
// queue: a panel, an alert that asks something, a slow save. Nothing changes
// but the note of when the folder was seen to change; the tick that is owed
// meanwhile then books the shot that was left up to that moment, not up to
// the moment the queue came free.
#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"
#include "shots/CaptureTree.h"
#include "sync/PathNames.h"

void MainController::watchFolderWhileBusy()
{
    if (!syncing() || syncPassRunning_ || folderWatchRunning_ || booking.activeCaptureDir.isEmpty())
        return;
    const qint64 askedAt = booking.clock.now();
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
    if (shots::nameKey(name) == shots::nameKey(booking.activeCaptureDir)) {
        folderLeftAt_.reset();
        return;
    }
    // The first moment it was seen elsewhere is when the shot was left.
    if (!folderLeftAt_)
        folderLeftAt_ = at;
}

qint64 MainController::takeFolderLeftAt(qint64 askedAt)
{
    const std::optional<qint64> left = folderLeftAt_;
    folderLeftAt_.reset();
    lastPassAskedAt_ = askedAt;
    return left && *left < askedAt ? *left : askedAt;
}
