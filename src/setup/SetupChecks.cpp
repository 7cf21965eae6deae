/*
 * Starts all checks together and gathers their rows. run() resets the rows and the count, then
 * starts one task for each check; each task reports to keep(), which stores the row, lowers the
 * count and signals. The run number ties a result to the run that started it.
 */
#include "setup/SetupChecks.h"

#include "counter/CounterServer.h"
#include "setup/Checks.h"

namespace setup {
namespace {
bool launchedCounterServes(const QString& address, int port)
{
    for (const asio::ip::tcp::endpoint& endpoint : counterServer::launchedAddresses()) {
        // A server listening on the unspecified address serves every address of the host, so it
        // matches whichever one is asked about; the port must still be equal.
        const bool sameAddress =
            endpoint.address().is_unspecified() || QString::fromStdString(endpoint.address().to_string()) == address;
        if (sameAddress && endpoint.port() == port)
            return true;
    }
    return false;
}

QCoro::Task<CheckResult> start(Check check, const SetupEnvironment& environment)
{
    switch (check) {
    case Check::credentialStore: return checkCredentialStore(environment);
    case Check::settings: return checkSettings(environment);
    case Check::backOffice: return checkBackOffice(environment);
    case Check::captureApplication: return checkCaptureApplication(environment);
    case Check::captureFolder: return checkCaptureFolder(environment);
    case Check::counter: return checkCounter(environment);
    case Check::notifications: return checkNotifications(environment);
    }
    return checkNotifications(environment);
}
}  // namespace

SetupChecks::SetupChecks(SetupEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    // A function given by the caller is kept; only an empty one is replaced.
    if (!environment_.counterServedHere)
        environment_.counterServedHere = launchedCounterServes;
}

void SetupChecks::run()
{
    const int run = ++run_;
    results_ = {};
    // The full count is set before the first check starts, as keep() counts down from it and emits
    // finished() at zero.
    pending_ = static_cast<int>(kAllChecks.size());
    Q_EMIT started();
    // Each check works on its own copy of the environment, so that none
    // depends on this object outliving it.
    for (const Check check : kAllChecks)
        QCoro::connect(start(check, environment_), this,
                       [this, run, check](CheckResult result) { keep(run, check, std::move(result)); });
}

void SetupChecks::keep(int run, Check check, CheckResult result)
{
    // If run 1 is still under way when run() is called again, run_ becomes 2 and results carrying
    // 1 are dropped here, before they can touch a row or the count of run 2.
    if (run != run_)
        return;
    // Row and count are updated before the signal, so that slots reading results() or running()
    // see the new state.
    results_[indexOf(check)] = std::move(result);
    --pending_;
    Q_EMIT checkFinished(check);
    if (pending_ == 0)
        Q_EMIT finished();
}

bool SetupChecks::anyFailed() const
{
    for (const CheckResult& result : results_)
        if (result.mark == CheckResult::Mark::failed)
            return true;
    return false;
}

int SetupChecks::finishedCount() const
{
    int count = 0;
    for (const CheckResult& result : results_)
        if (result.mark != CheckResult::Mark::pending)
            ++count;
    return count;
}

}  // namespace setup
