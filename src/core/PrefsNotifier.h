#pragma once

#include <QObject>

// The process-wide "PrefsChanged" notification. post() may be called from any
// thread; an observer living on the main thread runs there, directly when the
// post comes from the main thread and queued otherwise.
class PrefsNotifier : public QObject {
    Q_OBJECT
public:
    static PrefsNotifier& instance();
    static void post() { Q_EMIT instance().prefsChanged(); }

Q_SIGNALS:
    void prefsChanged();

private:
    PrefsNotifier() = default;
};
