#include "flows/FolderWatch.h"

#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "flows/ProcessValues.h"
#include "flows/Services.h"
#include "shots/CaptureTree.h"
#include "sync/PathNames.h"

namespace {
// The moves noted between two passes: 25 minutes of a move at every firing.
constexpr std::size_t kMostFolderSteps = 300;
}  // namespace

FolderWatch::FolderWatch(const Services& services, Asks asks, QObject* parent)
    : QObject(parent), services_(services), asks_(std::move(asks))
{
}

void FolderWatch::restart(qint64 at)
{
    steps_.clear();
    lastPassAskedAt_ = at;
}

void FolderWatch::lookWhileBusy()
{
    if (!asks_.syncing() || passRunning_ || looking_ || asks_.passFolder().isEmpty())
        return;
    const qint64 askedAt = asks_.now();
    // The counter's folder as the sync would take it, without taking it.
    if (const std::optional<QString> counted = serverCaptureDir::publishedWithin(serverCaptureDir::kFreshFor)) {
        seen(lastPathComponent(*counted), askedAt);
        return;
    }
    looking_ = true;
    const ScriptRunner& scripts = services_.scripts ? *services_.scripts : ScriptRunner::standard();
    auto asking = scripts.runAsync(capture::captureFolderScript(process::captureAppName));
    QCoro::connect(std::move(asking), this, [this, askedAt](const ScriptOutcome& answer) {
        looking_ = false;
        const ScriptOutcome outcome = capture::folderAnswer(answer);
        if (outcome.hasText())
            seen(lastPathComponent(*outcome.text), askedAt);
    });
}

void FolderWatch::seen(const QString& name, qint64 at)
{
    // A pass ran since the question was asked: it has seen for itself.
    if (!asks_.syncing() || passRunning_ || at < lastPassAskedAt_)
        return;
    const QString passFolder = asks_.passFolder();
    const QString& latest = steps_.empty() ? passFolder : steps_.back().folder;
    if (shots::nameKey(name) == shots::nameKey(latest))
        return;
    // A return to an earlier folder is a stretch of its own, booked to it.
    steps_.push_back({name, at});
    if (steps_.size() <= kMostFolderSteps)
        return;
    // Bounded: the oldest step gives way, its stretch going to the folder
    // before it, which two moves in the same look would leave out anyway.
    tamsel::logLine(QStringLiteral("Too many folder changes while busy: the time on ") + steps_.front().folder +
                    QStringLiteral(" goes to the folder before it"));
    steps_.erase(steps_.begin());
    const QString& before = passFolder;
    if (!steps_.empty() && shots::nameKey(steps_.front().folder) == shots::nameKey(before))
        steps_.erase(steps_.begin());
}

std::vector<FolderWatch::Step> FolderWatch::take(qint64 askedAt)
{
    std::vector<Step> steps = std::exchange(steps_, {});
    lastPassAskedAt_ = askedAt;
    std::erase_if(steps, [askedAt](const Step& step) { return step.at >= askedAt; });
    return steps;
}
