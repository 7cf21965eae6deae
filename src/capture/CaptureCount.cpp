#include "capture/CaptureCount.h"

#include "capture/ScriptRunner.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace capture {
namespace {
QString replyLine(std::size_t count) { return QString::number(count) + QLatin1Char('\n'); }
}  // namespace

std::optional<std::size_t> folderEntryCount(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    DIR* dir = opendir(native.constData());
    if (!dir)
        return std::nullopt;
    std::size_t count = 0;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    closedir(dir);
    if (failed)
        return std::nullopt;
    return count;
}

QString overrideCountReply(const QString& folder) { return replyLine(folderEntryCount(folder).value_or(0)); }

QString applicationCountReply(QString& captureOneCapDir, const ScriptOutcome& lookup)
{
    if (lookup.hasText())
        captureOneCapDir = *lookup.text;
    const std::size_t entries = folderEntryCount(captureOneCapDir).value_or(0);
    return replyLine(entries > 0 ? entries - 1 : 0);
}

}  // namespace capture
