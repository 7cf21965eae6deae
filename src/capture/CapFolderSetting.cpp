#include "capture/CapFolderSetting.h"

#include "core/Preferences.h"

#ifndef Q_OS_MACOS
#include <QFile>
#include <optional>
#include <sys/stat.h>
#endif

namespace capture {

#ifdef Q_OS_MACOS
// The native store is no file of ours to watch.
QString capFolderSetting() { return Preferences::capFolder(); }
#else
namespace {
// What tells one version of the settings file from another. Writes go
// through a new file renamed into place, so the inode changes with every
// write of this process; size and both times catch writes in place.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileStamp of(const char* path)
    {
        struct stat info;
        if (::stat(path, &info) != 0)
            return {};
        return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct Cached {
    QString path;
    FileStamp stamp;
    QString value;
    bool valid = false;
};
}  // namespace

QString capFolderSetting()
{
    thread_local Cached cached;
    const QString path = Preferences::storePath();
    // Stamp first, read second: a write in between makes the stamp stale,
    // never the value.
    const FileStamp stamp = FileStamp::of(QFile::encodeName(path).constData());
    if (!cached.valid || cached.path != path || !(cached.stamp == stamp)) {
        cached.value = Preferences::capFolder();
        cached.path = path;
        cached.stamp = stamp;
        cached.valid = true;
    }
    return cached.value;
}
#endif

}  // namespace capture
