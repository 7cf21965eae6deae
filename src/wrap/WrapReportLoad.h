#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "capture/ServerCaptureDir.h"
#include "core/Installation.h"
#include "day/DayProgress.h"
#include "shots/CaptureParent.h"
#include "shots/CaptureTree.h"
#include "shots/ShotList.h"
#include "wrap/ReportTable.h"
#include "wrap/WrapReport.h"

class BackOffice;
class Delivery;
namespace backoffice {
struct ShotRecordPages;
}
class ScriptRunner;
struct BackOfficeReply;

// Reading everything the wrap report needs. It reads and never writes: one
// shot-records request, at most one run of the capture-folder script, a
// listing of the capture folders and a look at the outbox. No value of the
// sync or of the window changes.
namespace wrap {

// The journal's entries of a shoot under an application, read off the main
// thread; nothing when the journal could not be read.
using JournalSource = std::function<QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>>(QString applicationId,
                                                                                                  QString shootId)>;

struct WrapSources {
    // The load is one operation of the app's queue, during which sync ticks
    // are dropped: each outside call is given up after a short while, and a
    // late answer is dropped.
    struct Limits {
        // Each page of the shot records; no page is asked for once backOfficeTotal has passed.
        std::chrono::milliseconds backOffice{30000};
        std::chrono::milliseconds backOfficeTotal{90000};
        std::chrono::milliseconds captureApplication{5000};
        std::chrono::milliseconds captureFolders{shots::kScanTimeLimit};
        // How old the counter's capture folder may be to be taken: as the sync takes it.
        std::chrono::milliseconds counterFolderAge{serverCaptureDir::kFreshFor};
    };
    Installation installation;
    Limits limits;
    BackOffice* backOffice = nullptr;
    const ScriptRunner* scripts = nullptr;
    const Delivery* outbox = nullptr;  // none: nothing waits
    // The time journal's entries of a shoot under an application; none: no journal.
    JournalSource journal;
    // The wall clock the day is read against; the system's when empty.
    std::function<QDateTime()> now;
    // Told of each read of the shot records it made, as every read is told.
    std::function<void(const backoffice::ShotRecordPages& pages, const struct WrapRequest& request)> recordsRead;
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

using shots::captureParentOf;
using shots::CaptureTree;
using shots::kMaxFolders;
using shots::kScanTimeLimit;
using shots::readShotList;
using shots::ShotListReading;

using shots::CaptureParent;

struct WrapLoad {
    bool ok = false;
    QString failure;  // the back office could not give the shot list
    WrapReport report;
    std::vector<TableRow> table;  // the report's rows as the window shows them
    bool journalRead = true;      // false: the journal could not be read, its time is left out
    CaptureParent parent;
    CaptureTree tree;  // tree.listed false: captures are not known
    // Today on this computer, from the journal; nothing without a journal.
    std::optional<day::DayProgress> day;
};
// The report and its table are built on a worker thread.
QCoro::Task<WrapLoad> loadWrapReport(WrapSources sources, WrapRequest request);

// One or two sentences on what the report rests on, or why there is none.
QString statusText(const WrapLoad& load);

}  // namespace wrap
