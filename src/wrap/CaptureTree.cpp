/*
 * Lists the folders directly inside a capture parent with a count for each, and derives that
 * parent from the path of one capture folder. The directory is read to its end and closed first;
 * only then are the names sorted and the folders counted. A failure comes back inside the tree, as
 * error text with listed left false. The coroutine runs the same listing on a worker and turns a
 * missed time limit into such a failed tree.
 */
#include "wrap/CaptureTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/CaptureCount.h"
#include "core/WorkerTask.h"

namespace wrap {
CaptureTree scanCaptureTree(const QString& parent)
{
    CaptureTree tree;
    tree.parent = parent;
    if (parent.isEmpty()) {
        tree.error = QStringLiteral("no folder given");
        return tree;
    }
    const QByteArray native = QFile::encodeName(parent);
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        tree.error = QString::fromLocal8Bit(std::strerror(errno));
        return tree;
    }
    const int dirFd = ::dirfd(dir);
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                tree.error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // Checked only when one more real folder turns up, so a parent with exactly kMaxFolders
        // folders is not marked as cut.
        if (static_cast<std::size_t>(names.size()) == kMaxFolders) {
            tree.cut = true;
            break;
        }
        names << QFile::decodeName(entry->d_name);
    }
    ::closedir(dir);
    // An error midway drops the names gathered so far: a partial listing would pass for a full
    // one.
    if (!tree.error.isEmpty())
        return tree;
    tree.listed = true;
    std::sort(names.begin(), names.end());
    // The root already ends in a slash: "/" stays "/", while "/a/Shots" becomes "/a/Shots/".
    const QString base = parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/');
    for (const QString& name : names)
        tree.folders.push_back({name, capture::folderEntryCount(base + name).value_or(0)});
    return tree;
}

QCoro::Task<CaptureTree> scanCaptureTreeWithin(QString parent, std::chrono::milliseconds limit)
{
    auto scanning = [parent] { return scanCaptureTree(parent); };
    auto bounded = tamsel::onWorkerWithin(std::move(scanning), limit);
    std::optional<CaptureTree> tree = co_await std::move(bounded);
    if (tree) {
        CaptureTree done = std::move(*tree);
        co_return done;
    }
    CaptureTree late;
    late.parent = parent;
    late.error = QStringLiteral("the folder did not answer within %1 s").arg(limit.count() / 1000.0);
    co_return late;
}

QString captureParentOf(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    // Drops a trailing slash; with it, "/a/Shots/Look 07/" would give the capture folder itself
    // instead of its parent.
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return {};
    // For "/Look 07" the slash is at 0, and left(0) would be empty, which means no parent; so the
    // root is returned by name.
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

}  // namespace wrap
