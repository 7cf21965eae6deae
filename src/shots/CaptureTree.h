#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace shots {

// A folder directly inside the capture parent and its captures
// (capture::captureFileCount); nothing when it could not be listed.
struct CaptureFolder {
    QString name;
    std::optional<std::size_t> captures;
};

// What the parent of the capture folders holds: the folder of each shot
// named, whatever else the parent holds, and the other folders directly
// inside it, in name order, up to kMaxFolders of them.
struct CaptureTree {
    QString parent;
    bool listed = false;  // false: the parent could not be listed (see error)
    QString error;
    std::vector<CaptureFolder> folders;  // in name order
    bool cut = false;                    // more folders of no shot than kMaxFolders; the rest are left out
};

// Far beyond a day's stray folders; keeps a wrong parent (a whole disk) from
// costing minutes and memory. The shots' own folders are always counted.
inline constexpr std::size_t kMaxFolders = 5000;
// The whole listing; a disk that hangs ends the wait, not the app.
inline constexpr std::chrono::milliseconds kScanTimeLimit{20000};

// Lists on the calling thread. Only real folders count: a symbolic link is
// not followed, so nothing outside the parent is read. A folder is a shot's
// when its name and the shot's are equal once canonically composed.
CaptureTree scanCaptureTree(const QString& parent, const QStringList& shotNames = {});
// The same on a worker thread, bounded by limit (a tree that is not listed
// in time reads as not listed).
QCoro::Task<CaptureTree> scanCaptureTreeWithin(QString parent, QStringList shotNames,
                                               std::chrono::milliseconds limit = kScanTimeLimit);

// The folders directly inside parent (a symbolic link to a folder is one),
// each under its nameKey with its name as it is on disk; nothing when parent
// cannot be listed.
std::optional<QHash<QString, QString>> foldersByKey(const QString& parent);
// The same on a worker thread, bounded by limit.
QCoro::Task<std::optional<QHash<QString, QString>>> foldersByKeyWithin(
    QString parent, std::chrono::milliseconds limit = kScanTimeLimit);

// The folder that holds the capture folder at path: "/a/Shots/Look 07/" gives
// "/a/Shots"; empty for an empty or relative path.
QString captureParentOf(const QString& path);

// Names as the sync compares them: some file systems give names back
// decomposed.
QString nameKey(const QString& name);

}  // namespace shots
