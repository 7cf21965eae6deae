#include "capture/CaptureCount.h"

#include "core/Log.h"
#include "core/Preferences.h"
#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace capture {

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

QString captureCountReply(QString& captureOneCapDir, const ScriptRunner& scripts)
{
    const QString override = Preferences::capFolder();
    std::size_t count = 0;
    if (override.isEmpty()) {
        const ScriptOutcome outcome = scripts.run(counterCaptureFolderScript());
        if (outcome.hasText()) {
            captureOneCapDir = *outcome.text;
            serverCaptureDir::set(captureOneCapDir);
        } else if (outcome.kind == ScriptOutcome::Kind::error) {
            tamsel::logLine(QStringLiteral("error: ") + outcome.error);
        }
        if (const auto entries = folderEntryCount(captureOneCapDir))
            count = *entries > 0 ? *entries - 1 : 0;
    } else if (const auto entries = folderEntryCount(override)) {
        count = *entries;
    }
    return QString::number(count) + QLatin1Char('\n');
}

}  // namespace capture
