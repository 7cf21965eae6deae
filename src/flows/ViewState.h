#pragma once

#include <QTimer>
#include <memory>

// The sync's timer and its refresh gate, with their initial values.
struct ViewState {
    std::unique_ptr<QTimer> appTimer;  // present from the first sync start on
    bool syncRunning = false;          // from a start to the end of its stop
    // The refresh gate, in timer firings.
    int loopTimer = 0;
    int incrementTimer = 1;
};
