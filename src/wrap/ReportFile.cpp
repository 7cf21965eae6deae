/*
 * Writes bytes so that the target path changes only once all of them have been taken. A loop feeds
 * a temporary file, the commit renames it into place, and the coroutine runs both on a worker with
 * a time limit. Success is an empty text, failure the reason.
 */
#include "wrap/ReportFile.h"

#include <QSaveFile>

#include "core/WorkerTask.h"

namespace wrap {
namespace {
QString writeNow(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile took a short write of a full disk for
    // success and committed the part that fitted.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero ends the loop as well: a device that takes nothing and reports no error would
        // otherwise keep it running forever.
        if (written <= 0) {
            const QString why = file.error() != QFileDevice::NoError
                                    ? file.errorString()
                                    : QStringLiteral("the disk took %1 of %2 bytes").arg(done).arg(bytes.size());
            file.cancelWriting();
            return why;
        }
        done += written;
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
    // No value means the limit passed; a value that is an empty text means the file was written.
    if (!why) {
        QString late = QStringLiteral("the disk did not answer within %1 s").arg(limit.count() / 1000.0);
        co_return late;
    }
    QString result = *why;
    co_return result;
}

}  // namespace wrap
