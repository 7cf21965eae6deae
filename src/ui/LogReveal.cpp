/*
 * Opens the log's folder through a replaceable function kept in a function-local static; while
 * that is empty, QDesktopServices does the opening.
 */
#include "ui/LogReveal.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace tamsel {
namespace {
UrlOpener& opener()
{
    static UrlOpener open;
    return open;
}
}  // namespace

bool revealLog(const QString& logPath)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(logPath).absolutePath());
    return opener() ? opener()(folder) : QDesktopServices::openUrl(folder);
}

void setUrlOpener(UrlOpener open)
{
    opener() = std::move(open);
}

}  // namespace tamsel
