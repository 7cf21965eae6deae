#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <vector>

#include "core/Installation.h"
#include "wrap/CaptureTree.h"
#include "wrap/WrapReport.h"

class BackOffice;
class Outbox;
class ScriptRunner;
struct BackOfficeReply;

// Reading everything the wrap report needs. It reads and never writes: one
// shot-records request, at most one run of the capture-folder script, a
// listing of the capture folders and a look at the outbox. No value of the
// sync or of the window changes.
namespace wrap {

struct WrapSources {
    // The load is one operation of the app's queue, during which sync ticks
    // are dropped: each outside call is given up after a short while, and a
    // late answer is dropped.
    struct Limits {
        std::chrono::milliseconds backOffice{30000};
        std::chrono::milliseconds captureApplication{5000};
        std::chrono::milliseconds captureFolders{kScanTimeLimit};
    };
    Installation installation;
    Limits limits;
    BackOffice* backOffice = nullptr;
    const ScriptRunner* scripts = nullptr;
    const Outbox* outbox = nullptr;  // none: nothing waits
};

// The shoot and session to report on, as they were when it was asked for.
struct WrapRequest {
    QString applicationId;  // "clientIDPref"; also decides the layout
    QString token;
    QString shootId;
    QString shootName;
    QString captureAppName;
    QString chosenParent;  // the parent the user picked; empty: the capture application's
};

// The shot records of one reply, in reply order; records whose name is not
// text are left out, as everywhere else.
struct ShotListReading {
    bool ok = false;
    QString error;  // why the shot list cannot be trusted
    std::vector<ShotRecord> shots;
    bool full = false;  // the page is full: shots beyond it are not listed
};
// One page holds at most this many records, and no further page is asked for.
inline constexpr std::size_t kRecordsPerPage = 1000;
ShotListReading readShotList(const BackOfficeReply& reply, bool layoutA, bool knownB = false);

// Where the capture folders sit.
struct CaptureParent {
    QString path;    // empty when none is known
    QString source;  // how it was found, for the window
};
// The parent of the folder a counter connection last heard from the capture
// application, or else of the one the capture-folder script reports.
QCoro::Task<CaptureParent> findCaptureParent(const ScriptRunner& scripts, QString captureAppName,
                                             std::chrono::milliseconds limit);

struct WrapLoad {
    bool ok = false;
    QString failure;  // the back office could not give the shot list
    WrapReport report;
    CaptureParent parent;
    CaptureTree tree;  // tree.listed false: captures are not known
    bool listFull = false;
};
QCoro::Task<WrapLoad> loadWrapReport(WrapSources sources, WrapRequest request);

// One or two sentences on what the report rests on, or why there is none.
QString statusText(const WrapLoad& load);

}  // namespace wrap
