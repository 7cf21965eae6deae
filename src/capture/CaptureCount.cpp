#include "capture/CaptureCount.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace capture {
namespace {
// Counts the names of the folder at path that `counts` takes; nothing when it
// cannot be listed to the end.
template <typename Counts>
std::optional<std::size_t> countEntries(const QString& path, Counts counts)
{
    const QByteArray native = QFile::encodeName(path);
    DIR* dir = opendir(native.constData());
    if (!dir)
        return std::nullopt;
    std::size_t count = 0;
    bool failed = false;
    for (;;) {
        // readdir returns null both at the end and on an error, and only the error sets errno. It
        // is cleared on every pass because the predicate's fstatat may have left a value behind.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        if (counts(dir, *entry))
            ++count;
    }
    closedir(dir);
    // A listing that broke off gives nothing rather than the partial count.
    if (failed)
        return std::nullopt;
    return count;
}
}  // namespace

std::optional<std::size_t> folderEntryCount(const QString& path)
{
    return countEntries(path, [](DIR*, const dirent& entry) {
        return std::strcmp(entry.d_name, ".") != 0 && std::strcmp(entry.d_name, "..") != 0;
    });
}

std::optional<std::size_t> captureFileCount(const QString& path)
{
    return countEntries(path, [](DIR* dir, const dirent& entry) {
        if (entry.d_name[0] == '.')
            return false;
        // Some file systems leave the type unknown, and only then is a stat spent on the entry. An
        // entry whose stat fails is left out without failing the whole count.
        if (entry.d_type != DT_UNKNOWN)
            return entry.d_type == DT_REG;
        struct stat info {};
        return fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    });
}

std::optional<std::size_t> overrideCount(const QString& folder)
{
    return folderEntryCount(folder);
}

std::optional<std::size_t> applicationFolderCount(const QString& folder)
{
    const std::optional<std::size_t> entries = folderEntryCount(folder);
    if (!entries)
        return std::nullopt;
    // The count is unsigned, so 0 - 1 would wrap to a huge number; 5 entries give 4, while 1 and 0
    // both give 0.
    return *entries > 0 ? *entries - 1 : 0;
}

}  // namespace capture
