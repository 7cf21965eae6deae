#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <cstddef>
#include <vector>

#include "wrap/WrapReport.h"

namespace wrap {

// What the parent of the capture folders holds: each folder directly inside
// it, with its entries counted as the counter counts its override folder.
struct CaptureTree {
    QString parent;
    bool listed = false;  // false: the parent could not be listed (see error)
    QString error;
    std::vector<CaptureFolder> folders;  // in name order
    bool cut = false;                    // more folders than kMaxFolders; the rest are left out
};

// Far beyond a day's shots; keeps a wrong parent (a whole disk) from
// costing minutes and memory.
inline constexpr std::size_t kMaxFolders = 5000;
// The whole listing; a disk that hangs ends the report's wait, not the app.
inline constexpr std::chrono::milliseconds kScanTimeLimit{20000};

// Lists on the calling thread. Only real folders count: a symbolic link is
// not followed, so nothing outside the parent is read.
CaptureTree scanCaptureTree(const QString& parent);
// The same on a worker thread, bounded by limit (a tree that is not listed
// in time reads as not listed).
QCoro::Task<CaptureTree> scanCaptureTreeWithin(QString parent, std::chrono::milliseconds limit = kScanTimeLimit);

// The folder that holds the capture folder at path: "/a/Shots/Look 07/" gives
// "/a/Shots"; empty for an empty or relative path.
QString captureParentOf(const QString& path);

}  // namespace wrap
