#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "core/CredentialStore.h"

namespace testing_support {

// A credential store whose every read fails with `reason`: one that cannot be
// reached, or a locked keyring whose unlock prompt was dismissed. Writes and
// removals fail the same way unless writesGoThrough; the key of every write
// is recorded.
struct FailingCredentialStore : CredentialStore {
    explicit FailingCredentialStore(QString why, bool writesGoThrough = false)
        : reason(std::move(why)), writesGoThrough(writesGoThrough)
    {
    }

    QCoro::Task<ReadResult> read(QString) override
    {
        const QString why = reason;
        co_return ReadResult::failure(why);
    }
    QCoro::Task<QString> write(QString key, QString) override
    {
        writes << key;
        const QString failure = writesGoThrough ? QString() : reason;
        co_return failure;
    }
    QCoro::Task<QString> remove(QString) override
    {
        const QString failure = writesGoThrough ? QString() : reason;
        co_return failure;
    }

    QString reason;
    bool writesGoThrough;
    QStringList writes;
};

}  // namespace testing_support
