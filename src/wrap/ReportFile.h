#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>

namespace wrap {

// Writes bytes to path in full or not at all (a temporary file renamed into
// place), on a worker thread; the reason when it failed, empty when written.
// A disk that does not answer within limit counts as a failure.
QCoro::Task<QString> writeReportFile(QString path, QByteArray bytes,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace wrap
