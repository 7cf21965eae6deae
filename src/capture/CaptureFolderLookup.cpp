/*
 * Runs the counter's script on one worker thread and hands each outcome to the callbacks that were
 * waiting when the run began. request() queues a callback and wakes the thread; work() takes the
 * whole queue as a batch, runs the script unlocked, publishes the outcome and then answers. The
 * destructor sets the stop flag and joins, so it can block for the length of a run.
 */
#include "capture/CaptureFolderLookup.h"

#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"

namespace capture {

const ScriptRunner& CaptureFolderLookup::boundedRunner()
{
    static const ScriptRunner runner(kTimeLimit);
    return runner;
}

CaptureFolderLookup::CaptureFolderLookup(const ScriptRunner& scripts) : scripts_(scripts) {}

CaptureFolderLookup::~CaptureFolderLookup()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that the worker cannot check its wait condition, miss the flag and
        // then sleep through the notification.
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void CaptureFolderLookup::request(Answer answer)
{
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(answer));
        // The thread starts with the first request, so a counter that only
        // ever counts an override folder never has one.
        if (!thread_.joinable())
            thread_ = std::thread([this] { work(); });
    }
    wake_.notify_one();
}

void CaptureFolderLookup::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // The queue is empty here only when stopping, so callbacks queued before the stop are
        // still answered before the thread ends.
        if (waiting_.empty())
            return;
        // Whoever asks from now on waits for the next run.
        std::vector<Answer> batch;
        batch.swap(waiting_);
        const bool run = !stopping_;
        // Unlocked for the run and the answers, so request() never blocks behind the script and
        // can fill the next batch meanwhile.
        lock.unlock();

        ScriptOutcome outcome;
        if (run) {
            outcome = folderAnswer(scripts_.run(counterCaptureFolderScript()));
            if (outcome.hasText())
                serverCaptureDir::set(*outcome.text);
            else if (outcome.kind == ScriptOutcome::Kind::error)
                tamsel::logLine(QStringLiteral("error: ") + outcome.error);
        }
        for (Answer& answer : batch)
            answer(outcome);
        // Destroys the callbacks and whatever they captured before the lock is taken again.
        batch.clear();
        lock.lock();
    }
}

}  // namespace capture
