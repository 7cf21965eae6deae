#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace setup {

// What the file system says of a folder path.
struct FolderState {
    bool exists = false;
    bool isFolder = false;
    bool listable = false;
    int entries = 0;    // when listable, not counting "." and ".."
    QString listError;  // why it could not be listed
};

// Looks at the path on the calling thread; a folder on a disk that hangs
// holds the thread until the disk answers.
FolderState inspectFolder(const QString& path);
// The same on a worker thread; nothing when it takes longer than limit.
QCoro::Task<std::optional<FolderState>> inspectFolderWithin(QString path, std::chrono::milliseconds limit);

}  // namespace setup
