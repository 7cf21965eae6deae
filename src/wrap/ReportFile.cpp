#include "wrap/ReportFile.h"

#include <QSaveFile>

#include "core/WorkerTask.h"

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
}  // namespace

QCoro::Task<QString> writeReportFile(QString path, QByteArray bytes, std::chrono::milliseconds limit)
{
    auto writing = [path, bytes] { return writeNow(path, bytes); };
    auto bounded = tamsel::onWorkerWithin(std::move(writing), limit);
    std::optional<QString> why = co_await std::move(bounded);
    if (!why) {
        QString late = QStringLiteral("the disk did not answer within %1 s").arg(limit.count() / 1000.0);
        co_return late;
    }
    QString result = *why;
    co_return result;
}

}  // namespace wrap
