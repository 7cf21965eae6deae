/*
 * Reads the folders directly inside a capture parent, either as a tree with capture counts or as a
 * map from composed name to the name on disk. Both listings block the calling thread, and each has
 * a coroutine that runs it on a worker and stops waiting after a limit. Both match names through
 * nameKey, so a shot finds its folder even when the file system spells an accent differently.
 */
#include "shots/CaptureTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "capture/CaptureCount.h"
#include "core/WorkerTask.h"

namespace shots {

// An "é" stored as one character and an "e" followed by a combining accent give the same key;
// letter case still counts.
QString nameKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C);
}

CaptureTree scanCaptureTree(const QString& parent, const QStringList& shotNames)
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
    QSet<QString> shotKeys;
    for (const QString& name : shotNames)
        if (!name.isEmpty())
            shotKeys.insert(nameKey(name));

    // Every folder is looked at, so that no shot's folder is missed however
    // many others there are; only the others are cut, after sorting.
    const int dirFd = ::dirfd(dir);
    QStringList ofShots;
    QStringList others;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                tree.error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // A symbolic link to a folder is that folder.
        struct stat info {};
        if (::fstatat(dirFd, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        (shotKeys.contains(nameKey(name)) ? ofShots : others) << name;
    }
    ::closedir(dir);
    // A read that broke off midway gives no folders at all, since a partial list would make a
    // shot's folder look absent.
    if (!tree.error.isEmpty())
        return tree;
    tree.listed = true;
    std::sort(others.begin(), others.end());
    // Of 5003 other folders the first 5000 in name order stay. The shots' folders are added
    // afterwards, so the result can hold more than kMaxFolders.
    if (static_cast<std::size_t>(others.size()) > kMaxFolders) {
        others.resize(static_cast<qsizetype>(kMaxFolders));
        tree.cut = true;
    }
    QStringList names = ofShots + others;
    std::sort(names.begin(), names.end());
    // The root already ends in a slash: "/" stays "/", while "/a/Shots" becomes "/a/Shots/".
    const QString base = parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/');
    for (const QString& name : names)
        tree.folders.push_back({name, capture::captureFileCount(base + name)});
    return tree;
}

QCoro::Task<CaptureTree> scanCaptureTreeWithin(QString parent, QStringList shotNames, std::chrono::milliseconds limit)
{
    // The lambda holds its own copies, so the worker does not depend on this coroutine's
    // parameters, and parent is still there for the late answer below.
    auto scanning = [parent, shotNames] { return scanCaptureTree(parent, shotNames); };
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

std::optional<QHash<QString, QString>> foldersByKey(const QString& parent)
{
    const QByteArray native = QFile::encodeName(parent);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return std::nullopt;
    const int dirFd = ::dirfd(dir);
    QHash<QString, QString> folders;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        struct stat info {};
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
            ::fstatat(dirFd, entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        // When two names on disk share a key, the one read later replaces the earlier, and readdir
        // promises no order.
        folders.insert(nameKey(name), name);
    }
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return folders;
}

QCoro::Task<std::optional<QHash<QString, QString>>> foldersByKeyWithin(QString parent, std::chrono::milliseconds limit)
{
    auto listing = [parent] { return foldersByKey(parent); };
    auto bounded = tamsel::onWorkerWithin(std::move(listing), limit);
    std::optional<std::optional<QHash<QString, QString>>> listed = co_await std::move(bounded);
    // The outer optional is empty when time ran out, the inner one when the parent could not be
    // listed; callers get the same empty answer for both.
    std::optional<QHash<QString, QString>> folders = listed ? std::move(*listed) : std::nullopt;
    co_return folders;
}

QString captureParentOf(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    // Cleaning drops a trailing slash, which would otherwise make the folder its own parent:
    // "/a/Shots/Look 07/" loses it, and the last slash left is at index 8, giving "/a/Shots".
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return {};
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // For "/Shots" the only slash is at index 0, where cutting would leave an empty text instead
    // of the root.
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

}  // namespace shots
