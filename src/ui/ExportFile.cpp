/*
 * Chains the save panel, the write and the failure alert as one coroutine, checking after each
 * wait that the window still exists.
 */
#include "ui/ExportFile.h"

#include <QPointer>
#include <QWidget>

#include "wrap/ReportFile.h"

QCoro::Task<std::optional<QString>> exportToFile(QWidget* window, Dialogs::SavePanel panel, QByteArray bytes,
                                                 QString failureTitle)
{
    QPointer<QWidget> self(window);
    std::optional<QString> path = co_await Dialogs::chooseSaveFile(window, panel);
    if (!self || !path)
        co_return std::nullopt;
    const QString why = co_await wrap::writeReportFile(*path, bytes);
    // A window gone during the write gives nothing, even when the write succeeded.
    if (!self)
        co_return std::nullopt;
    if (!why.isEmpty()) {
        Dialogs::inform(window, failureTitle, *path + QStringLiteral(": ") + why);
        co_return std::nullopt;
    }
    co_return path;
}
