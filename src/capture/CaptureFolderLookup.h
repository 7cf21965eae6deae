#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/ScriptRunner.h"

namespace capture {

// The counter's questions to the capture application for its capture folder,
// asked on a thread of their own so that no event loop waits for them.
//
// Every request is answered by a run of the counter's script that starts
// after the request was made, never by one already under way: the answer is
// as current as the connection that asked. Requests made while a run is under
// way all wait for the next run, which starts as soon as that one ends, and
// share it. So a burst of requests costs at most two runs and a lone request
// exactly one.
//
// Each run's outcome is published as it comes (serverCaptureDir for a path,
// the log line "error: ..." for a failure) before the requests are answered.
class CaptureFolderLookup {
public:
    using Answer = std::function<void(const ScriptOutcome&)>;

    // How long one run may take before the capture application counts as
    // hung: a few seconds, not the scripts' usual minute, as every waiting
    // connection waits that long.
    static constexpr std::chrono::milliseconds kTimeLimit{3000};
    // A runner with that bound.
    static const ScriptRunner& boundedRunner();

    // The runner must outlive the lookup.
    explicit CaptureFolderLookup(const ScriptRunner& scripts = boundedRunner());
    // Lets a run under way finish and answer its requests; requests still
    // waiting are answered with an outcome of kind nothing, without a run.
    ~CaptureFolderLookup();
    CaptureFolderLookup(const CaptureFolderLookup&) = delete;
    CaptureFolderLookup& operator=(const CaptureFolderLookup&) = delete;

    // `answer` is called once, on the lookup's own thread, with the outcome
    // of the run that serves this request. It must not call request.
    void request(Answer answer);

private:
    void work();

    const ScriptRunner& scripts_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Answer> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace capture
