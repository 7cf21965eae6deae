#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// SIGTERM (a shutdown, `kill`), SIGHUP (a closed terminal) and SIGINT
// (Ctrl+C) as requests to quit, delivered on the main thread. The handler
// only writes the signal's number into a pipe, which is all a handler may
// safely do; a notifier on the main thread reads it. A signal that was
// ignored when the process started (nohup) stays ignored, and a second one of
// the same kind takes its default course, so a quit that hangs can still be
// ended from outside.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Gives the signals back to what they did before.
    ~QuitSignals() override;

    // "SIGTERM", "SIGHUP" or "SIGINT".
    static QString name(int signal);

Q_SIGNALS:
    void received(int signal);

private:
    void readPending();

    int readEnd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
