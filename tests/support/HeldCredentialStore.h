#pragma once

#include <QCoroSignal>
#include <QCoroTimer>
#include <QObject>
#include <chrono>

#include "core/CredentialStore.h"

namespace testing_support {

// The real keyring of the test session, made slow on demand: while a gate is
// held, each read (or write) waits for release(); a delay makes every call
// take that long. Stands in for a keyring that shows its unlock prompt.
class HeldCredentialStore : public QObject, public CredentialStore {
    Q_OBJECT
public:
    bool holdReads = false;
    bool holdWrites = false;
    std::chrono::milliseconds delay{0};
    int waiting = 0;  // calls held at the gate right now

    void release() { Q_EMIT released(); }

    QCoro::Task<ReadResult> read(QString key) override
    {
        co_await gate(holdReads);
        ReadResult result = co_await keyring_.read(key);
        co_return result;
    }
    QCoro::Task<QString> write(QString key, QString value) override
    {
        co_await gate(holdWrites);
        QString failure = co_await keyring_.write(key, value);
        co_return failure;
    }
    QCoro::Task<QString> remove(QString key) override
    {
        QString failure = co_await keyring_.remove(key);
        co_return failure;
    }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<> gate(bool held)
    {
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        if (!held)
            co_return;
        ++waiting;
        co_await qCoro(this, &HeldCredentialStore::released);
        --waiting;
    }

    KeychainCredentialStore keyring_;
};

}  // namespace testing_support
