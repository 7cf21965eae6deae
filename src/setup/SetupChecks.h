#pragma once

#include <QObject>
#include <QString>

#include "setup/SetupCheck.h"
#include "setup/SetupEnvironment.h"

namespace setup {

// Runs every check at once, each on its own and bounded in time, and keeps
// the row of each as it finishes. It runs beside the app's operations, never
// as one of them: a sync tick never waits for it.
class SetupChecks : public QObject {
    Q_OBJECT
public:
    explicit SetupChecks(SetupEnvironment environment, QObject* parent = nullptr);

    // Starts every check afresh; rows of an earlier run still under way are
    // dropped when they come.
    void run();
    bool running() const { return pending_ > 0; }

    const CheckResults& results() const { return results_; }
    const CheckResult& result(Check check) const { return results_[indexOf(check)]; }
    bool anyFailed() const;
    int finishedCount() const;

    const SetupEnvironment& environment() const { return environment_; }

Q_SIGNALS:
    void started();
    void checkFinished(setup::Check check);
    void finished();

private:
    void keep(int run, Check check, CheckResult result);

    SetupEnvironment environment_;
    CheckResults results_;
    int run_ = 0;
    int pending_ = 0;
};

}  // namespace setup
