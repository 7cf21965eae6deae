#include "capture/ServerCaptureDir.h"

#include <mutex>

namespace serverCaptureDir {
namespace {
std::mutex& guard()
{
    static std::mutex m;
    return m;
}
QString& value()
{
    static QString v;
    return v;
}
}  // namespace

QString get()
{
    std::lock_guard lock(guard());
    return value();
}

void set(const QString& path)
{
    std::lock_guard lock(guard());
    value() = path;
}

void reset() { set(QString()); }
}  // namespace serverCaptureDir
