#pragma once

#include <QString>

// What pressing the counter button started.
struct CounterLaunch {
    enum class Result {
        started,         // a new server listens
        alreadyRunning,  // a server of this Tamsel already listens at that address
        failed,          // nothing new listens
    };
    Result result = Result::failed;
    // The port it listens on, or tried to.
    int port = 0;
    // For a failure: the system's error number (0 when there is none) and
    // its description.
    int errorNumber = 0;
    QString reason;
};
