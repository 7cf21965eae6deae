#pragma once

#include <QCoroTask>

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/Installation.h"
#include "counter/CounterLaunch.h"
#include "ledger/JournalEntry.h"
#include "ledger/ShotClock.h"

class BackOffice;
class ScriptRunner;
class ShotNotifier;
class InterfaceSource;
class Delivery;
class OperationQueue;
namespace ledger {
class Journal;
}

// The outside things the window's behaviour talks to.
struct Services {
    Installation installation;
    BackOffice* backOffice = nullptr;
    ScriptRunner* scripts = nullptr;
    ShotNotifier* notifier = nullptr;
    const InterfaceSource* interfaces = nullptr;
    // The time journal: every stretch measured, on disk.
    ledger::Journal* journal = nullptr;
    // Delivers the journal's booked time to the back office.
    Delivery* outbox = nullptr;
    // The application's one queue of operations, shared with the Preferences
    // window; the controller keeps its own when none is given.
    OperationQueue* operations = nullptr;
    // Starts the counter server on a thread of its own and returns once it
    // has bound or failed to; the button calls it off the main thread.
    std::function<CounterLaunch()> launchCounterServer;
    // Ends every counter server launched and frees its port; returns once
    // they have ended (called off the main thread).
    std::function<void()> stopCounterServers;
    // The clock that shot time is measured with; the system's when empty.
    ShotClock::Source clock;
    // The time journal's entries of a shoot under an application, for the
    // Timesheet and the wrap report, read from disk off the main thread;
    // nothing when the journal could not be read. Empty: there is no
    // journal, and no Timesheet.
    std::function<QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>>(QString applicationId, QString shootId)>
        journalEntries;
};
