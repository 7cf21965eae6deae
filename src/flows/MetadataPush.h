#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include "capture/ScriptRunner.h"
#include "ledger/ShotRecord.h"

struct Services;

// The capture application as the sync's operations talk to it: a shot's
// keyword and description pushed into the variants of the collection named
// like its folder, and every script of an operation run so that, once one of
// them was cut short (a hung capture application), the rest are skipped: a
// stop or a close waits on at most one. It owns whether the capture
// application hung in the operation under way, and the collections whose
// latest push it did not take, with why (the status line names them).
// Needs: the script runner of the outside things (the standard one when none).
class MetadataPush : public QObject {
    Q_OBJECT
public:
    explicit MetadataPush(const Services& services, QObject* parent = nullptr);

    // Pushes go out once a sync has started; before, nothing runs.
    void syncStarted() { syncStarted_ = true; }
    QCoro::Task<> push(QString collection, ShotRecord shot);
    // Runs a script of the operation under way, unless the capture
    // application hung in it; a question that cancel ended is no hang.
    QCoro::Task<ScriptOutcome> run(QString script, ScriptCancel cancel = {});
    // Whether a script of the operation under way was cut short.
    bool hung() const { return hung_; }
    // A new operation asks the capture application again.
    void askAgain() { hung_ = false; }
    // The operation's own bound ran out: the rest of it is skipped.
    void markHung() { hung_ = true; }
    // The status line, followed by the collections whose push was not taken.
    QString withRefusals(const QString& line) const;

Q_SIGNALS:
    // A push was refused that was taken before, or the other way round.
    void refusalsChanged();

private:
    void taken(const QString& collection, const QString& refusal);

    const Services& services_;
    bool syncStarted_ = false;
    bool hung_ = false;
    QMap<QString, QString> refused_;
};
