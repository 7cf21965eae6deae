#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <vector>

#include "backoffice/ShotRecordPages.h"
#include "capture/ScriptRunner.h"
#include "flows/ShotListState.h"
#include "ledger/Ledger.h"

class MetadataPush;
class OperationQueue;
class SessionFlow;
class ShotFolderCreation;
struct Services;

// The Shot List of the selected shoot (ShotListFlow.cpp): read as an
// operation of the queue the way the wrap report reads a shoot, brought up
// to date by every read of its shoot and by the sync's passes, its captures
// counted off the main thread; the scan field; and "Shoot This Next"
// (ShootThisNext.cpp): a shot's folder made if missing, then the capture
// application told to capture into it. It owns the list, the press waiting
// for its turn and the cancel of the one under way, and the line under the
// list while it follows the capture. Needs: the outside things (back office,
// scripts, outbox, installation), the queue, the ledger (what the sync
// booked, the running clock), the session (the shoot, the token), the
// metadata push (its scripts and their hang rule), where folder creation
// made the shoot's folders, and what it asks the sync (Asks).
class ShotListFlow : public QObject {
    Q_OBJECT
public:
    struct Asks {
        std::function<bool()> syncing;
        // The folder the sync's latest pass found, and that of the pass
        // before (empty until a pass of this sync has ended).
        std::function<QString()> syncFolder;
        std::function<QString()> passFolder;
        // The sync's passes so far, and one pass now.
        std::function<int()> passes;
        std::function<QCoro::Task<>()> pass;
        // Where every read of a shoot's records goes.
        std::function<QCoro::Task<>(backoffice::ShotRecordPages, ledger::Ledger::ReadKey)> recordsCameIn;
    };

    ShotListFlow(const Services& services, OperationQueue& operations, ledger::Ledger& ledger,
                 const SessionFlow& session, MetadataPush& metadata, const ShotFolderCreation& folders, Asks asks,
                 QObject* parent = nullptr);

    const ShotListState& list() const { return list_; }
    // A read failed, or a newer read did: the list is behind the back office.
    bool behind() const;

    // Read afresh as an operation of the queue.
    void refresh();
    void clear();
    // The live values after a pass: what the sync booked, the running
    // minutes of its shot, the waiting updates, and a recount of its folder.
    void follow();
    // The rows from a read of its shoot: new shots added, gone ones removed,
    // the others' values replaced; captures kept.
    void takeRead(const QString& shootId, const std::vector<shots::Shot>& shots);

    // "Shoot This Next" for the shot named so: its folder made if missing,
    // then the capture application told to capture into it.
    void shootThisNextPressed(const QString& name);
    // Stop and Logout: the press waiting is dropped, and the script of the
    // one under way ended.
    void cancelShootThisNext();
    // A code from the scan field: a shot's name, or the value of the
    // installation's scan field; an unknown code changes nothing.
    void scanned(const QString& code);
    // The longest code a scan takes, in characters.
    static constexpr qsizetype kLongestScanCode = 256;
    // How long "Shoot This Next" waits for a capture application that did
    // not answer the operation before.
    void setHungLimit(std::chrono::milliseconds limit) { hungLimit_ = limit; }

Q_SIGNALS:
    void changed();
    // "Shoot This Next" sent the capture application to the shot named so.
    void shotChosen(const QString& name);

private:
    QCoro::Task<> load();
    QCoro::Task<> shootThisNext(QString name);
    void showMessage(const QString& text);
    // The line under the list after "Shoot This Next", as the sync's passes
    // then find the capture application.
    void describeCapture();
    // The captures in the folder of the shot named so, counted off the main thread.
    void recountShot(const QString& name);

    const Services& services_;
    OperationQueue& operations_;
    ledger::Ledger& ledger_;
    const SessionFlow& session_;
    MetadataPush& metadata_;
    const ShotFolderCreation& folders_;
    Asks asks_;
    ShotListState list_;
    std::chrono::milliseconds hungLimit_{5000};
    // The shot "Shoot This Next" sent the capture application to, at which
    // pass; while the line under the list is about that, it follows the passes.
    QString capturing_;
    int capturingAtPass_ = 0;
    bool lineFollowsCapture_ = false;
    // The shot of the press that waits for its turn, and the cancel of the
    // one under way.
    QString nextShot_;
    ScriptCancel shootNextCancel_;
};
