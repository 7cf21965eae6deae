#include "capture/CountReply.h"

#include "capture/CaptureCount.h"
#include "capture/CaptureCountFeed.h"
#include "capture/ScriptRunner.h"

namespace capture {
namespace {
QString replyLine(std::optional<std::size_t> count)
{
    return count ? QString::number(*count) + QLatin1Char('\n') : QString();
}
}  // namespace

QString overrideCountReply(const QString& folder)
{
    CaptureCountFeed::show(folder);
    return replyLine(overrideCount(folder));
}

QString applicationCountReply(QString& captureOneCapDir, const ScriptOutcome& lookup)
{
    if (!lookup.hasText()) {
        CaptureCountFeed::showUnknown();
        return {};
    }
    captureOneCapDir = *lookup.text;
    CaptureCountFeed::show(captureOneCapDir);
    return replyLine(applicationFolderCount(captureOneCapDir));
}

}  // namespace capture
