// The window's capture count: the captures of the folder a phone or the sync
// was on last, or that this count is unknown.
#include <QDir>
#include <QFileInfo>

#include "capture/CaptureCountFeed.h"
#include "flows/MainController.h"

void MainController::followCaptureCount()
{
    connect(&CaptureCountFeed::instance(), &CaptureCountFeed::changed, this, &MainController::showCaptureCount);
}

void MainController::showCaptureCount()
{
    const std::optional<CaptureCountFeed::Count> count = CaptureCountFeed::instance().latest();
    if (!count)
        return;
    QString text;
    if (!count->captures)
        text = QStringLiteral("Capture count unknown");
    else
        text = QString::number(*count->captures) +
               (*count->captures == 1 ? QStringLiteral(" capture") : QStringLiteral(" captures"));
    const QString folder = QFileInfo(QDir::cleanPath(count->folder)).fileName();
    if (!folder.isEmpty())
        text += QStringLiteral(" in ") + folder;
    view.setCaptureCount(text);
}
