#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

#include "capture/ServerCaptureDir.h"

class ScriptRunner;

namespace shots {

// Where the capture folders sit.
struct CaptureParent {
    QString path;    // empty when none is known
    QString source;  // how it was found, or why none was, for the window
};

// The parent of the folder a counter connection heard from the capture
// application, when it is as fresh as the sync would take it, or else of the
// one the capture-folder script reports.
QCoro::Task<CaptureParent> findCaptureParent(const ScriptRunner& scripts, QString captureAppName,
                                             std::chrono::milliseconds limit,
                                             std::chrono::milliseconds counterFolderAge = serverCaptureDir::kFreshFor);

}  // namespace shots
