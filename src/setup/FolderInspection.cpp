/*
 * Asks the file system about a path in steps, stopping at the first that fails, so the flags of
 * FolderState are set in order: exists, isFolder, listable. inspectFolderWithin runs the same
 * steps on a worker to bound the wait.
 */
#include "setup/FolderInspection.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "core/WorkerTask.h"

namespace setup {
FolderState inspectFolder(const QString& path)
{
    FolderState state;
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    if (::stat(name.constData(), &info) != 0)
        return state;
    state.exists = true;
    state.isFolder = S_ISDIR(info.st_mode);
    if (!state.isFolder)
        return state;
    DIR* folder = ::opendir(name.constData());
    if (!folder) {
        state.listError = QString::fromLocal8Bit(std::strerror(errno));
        return state;
    }
    state.listable = true;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++state.entries;
    }
    ::closedir(folder);
    return state;
}

QCoro::Task<std::optional<FolderState>> inspectFolderWithin(QString path, std::chrono::milliseconds limit)
{
    // The lambda keeps its own copy of the path, because the inspection may still be running once
    // the limit has passed.
    auto inspecting = [path] { return inspectFolder(path); };
    auto bounded = tamsel::onWorkerWithin(std::move(inspecting), limit);
    std::optional<FolderState> state = co_await std::move(bounded);
    co_return state;
}

}  // namespace setup
