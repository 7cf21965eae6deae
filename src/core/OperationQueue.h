#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

// One operation at a time, in the order asked for. An operation is a
// coroutine: login, a sync tick, a save, a folder creation, the alerts and
// panels it shows. The next one starts when the previous one has ended, never
// inside it, so the main thread never needs to wait for anything. An
// operation that throws is logged and ends; the queue goes on.
class OperationQueue : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<QCoro::Task<>()>;

    // Runs operation after every operation enqueued before it; at once (up to
    // its first wait) when nothing is in flight. Skipped when context is gone
    // by the time its turn comes.
    void enqueue(QObject* context, Operation operation);
    // Runs operation only when nothing is in flight or waiting; a timer firing
    // meanwhile is dropped, as one that did not happen. True when it ran.
    bool runIfIdle(QObject* context, Operation operation);

    bool busy() const { return running_; }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    struct Entry {
        QPointer<QObject> context;
        Operation operation;
    };
    QCoro::Task<> drain();

    std::deque<Entry> pending_;
    bool running_ = false;
};
