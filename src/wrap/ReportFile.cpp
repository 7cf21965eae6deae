#include "wrap/ReportFile.h"

#include <QCoroFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include "core/WithinTime.h"

namespace wrap {
namespace {
QString writeNow(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QCoro::Task<QString> writeOnWorker(QString path, QByteArray bytes)
{
    QFuture<QString> future = QtConcurrent::run([path, bytes] { return writeNow(path, bytes); });
    QString why = co_await future;
    co_return why;
}
}  // namespace

QCoro::Task<QString> writeReportFile(QString path, QByteArray bytes, std::chrono::milliseconds limit)
{
    auto writing = writeOnWorker(std::move(path), std::move(bytes));
    auto bounded = tamsel::withinTime(std::move(writing), limit);
    std::optional<QString> why = co_await std::move(bounded);
    if (!why) {
        QString late = QStringLiteral("the disk did not answer within %1 s").arg(limit.count() / 1000);
        co_return late;
    }
    QString result = *why;
    co_return result;
}

}  // namespace wrap
