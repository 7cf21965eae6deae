#include "core/CredentialStore.h"

#include "core/LockedEntry.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>
#include <QStandardPaths>

namespace {
CredentialStore* g_override = nullptr;
constexpr std::chrono::milliseconds kLockedEntryLimit{5000};

struct JobOutcome {
    bool finished = false;
    bool notFound = false;
    QString error;  // empty on success
};

// Runs a keychain job to its end or to the time-out. A job that timed out
// deletes itself whenever the keyring answers.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    auto finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    const auto answer = co_await std::move(finished);
    JobOutcome outcome;
    if (!answer) {
        job->setAutoDelete(true);
        outcome.error = QStringLiteral("the credential store did not answer in time");
        co_return outcome;
    }
    outcome.finished = true;
    if (job->error() == QKeychain::EntryNotFound)
        outcome.notFound = true;
    else if (job->error() != QKeychain::NoError)
        outcome.error =
            job->errorString().isEmpty() ? QStringLiteral("the credential store failed") : job->errorString();
    co_return outcome;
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

KeychainCredentialStore::KeychainCredentialStore(QString service, std::chrono::milliseconds timeout)
    : service_(QStandardPaths::isTestModeEnabled() ? kTestService : std::move(service)), timeout_(timeout)
{
}

QCoro::Task<CredentialStore::ReadResult> KeychainCredentialStore::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, timeout_);
    ReadResult result;
    result.error = outcome.error;
    if (outcome.finished) {
        if (outcome.error.isEmpty() && !outcome.notFound)
            result.value = job->textData();
        job->deleteLater();
    }
    // "Not found" may be a locked keyring that could not be unlocked: that
    // is no answer, and taken for "absent" it would ask for, and then
    // overwrite, an App ID that is there.
    if (outcome.notFound) {
        auto asking = credentials::lockedEntryReason(service_, key, kLockedEntryLimit);
        result.error = co_await std::move(asking);
    }
    co_return result;
}

QCoro::Task<QString> KeychainCredentialStore::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await runJob(job, timeout_);
    if (outcome.finished)
        job->deleteLater();
    co_return outcome.error;
}

QCoro::Task<QString> KeychainCredentialStore::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, timeout_);
    if (outcome.finished)
        job->deleteLater();
    co_return outcome.error;  // nothing to remove is no failure
}
