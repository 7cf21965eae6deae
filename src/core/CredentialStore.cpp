#include "core/CredentialStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {
CredentialStore* g_override = nullptr;

struct JobOutcome {
    bool finished = false;
    bool notFound = false;
    QString error;  // empty on success
};

// Runs a keychain job to its end or to the time-out. A job that timed out is
// left to delete itself whenever the keyring answers.
JobOutcome runJob(QKeychain::Job* job, int timeoutMs)
{
    JobOutcome outcome;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        outcome.finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(false);
    job->start();
    if (!outcome.finished)
        loop.exec();
    if (!outcome.finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        outcome.error = QStringLiteral("the credential store did not answer in time");
        return outcome;
    }
    if (job->error() == QKeychain::EntryNotFound)
        outcome.notFound = true;
    else if (job->error() != QKeychain::NoError)
        outcome.error = job->errorString().isEmpty() ? QStringLiteral("the credential store failed")
                                                     : job->errorString();
    return outcome;
}
}  // namespace

CredentialStore& CredentialStore::instance()
{
    static KeychainCredentialStore keychain;
    return g_override ? *g_override : keychain;
}

void CredentialStore::setInstance(CredentialStore* store)
{
    g_override = store;
}

CredentialStore::ReadResult KeychainCredentialStore::read(const QString& key)
{
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setKey(key);
    const JobOutcome outcome = runJob(job, timeoutMs_);
    ReadResult result;
    result.error = outcome.error;
    if (outcome.finished) {
        if (outcome.error.isEmpty() && !outcome.notFound)
            result.value = job->textData();
        job->deleteLater();
    }
    return result;
}

QString KeychainCredentialStore::write(const QString& key, const QString& value)
{
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = runJob(job, timeoutMs_);
    if (outcome.finished)
        job->deleteLater();
    return outcome.error;
}

QString KeychainCredentialStore::remove(const QString& key)
{
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setKey(key);
    const JobOutcome outcome = runJob(job, timeoutMs_);
    if (outcome.finished)
        job->deleteLater();
    return outcome.error;
}
