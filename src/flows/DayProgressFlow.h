#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "day/DayProgress.h"
#include "flows/ShotListState.h"
#include "ledger/JournalEntry.h"

// The selected shoot's day as the Shot List shows it: figures from what the
// Shot List and the journal already hold, worked out again at most once a
// tick however often they change, and the planned wrap the user sets for
// the shoot (kept in the settings per shoot).
class DayProgressFlow : public QObject {
    Q_OBJECT
public:
    using EntriesSource = std::function<QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>>(
        QString applicationId, QString shootId)>;
    struct Sources {
        // The Shot List of the selected shoot, or nothing while none is read.
        std::function<const ShotListState*()> shotList;
        // The application the journal's entries are read under.
        std::function<QString()> applicationId;
        // The journal's entries of a shoot; none: no journal.
        EntriesSource entries;
        // The wall clock; the system's when empty.
        std::function<QDateTime()> now;
        // No two readings of the journal closer together than this.
        std::chrono::milliseconds tick{5000};
    };

    explicit DayProgressFlow(Sources sources, QObject* parent = nullptr);

    // The Shot List or the journal changed: the figures follow within a tick.
    void somethingChanged();

    // The shoot the figures are of; empty while no Shot List is read.
    const QString& shootId() const { return shootId_; }
    const day::DayProgress& progress() const { return progress_; }
    // The line shown beside the Shot List and in the status item's menu;
    // empty while no Shot List is read.
    const QString& line() const { return line_; }
    const std::optional<QTime>& plannedWrap() const { return plannedWrap_; }
    // Sets (or, with nothing, clears) the shoot's planned wrap and stores it;
    // the figures take it at once. The failure to store it, or empty text.
    QCoro::Task<QString> setPlannedWrap(std::optional<QTime> wrap);
    // How many times the journal was read (for the tests of the tick).
    int reads() const { return reads_; }

Q_SIGNALS:
    void progressChanged();

private:
    void arm();
    void read();
    QCoro::Task<> readToday(QString shoot);
    // Works the figures out from the Shot List and the entries read last.
    void recompute();
    QDateTime now() const;

    Sources sources_;
    QTimer soon_;
    QTimer clock_;
    QElapsedTimer sinceRead_;
    bool dirty_ = false;
    bool reading_ = false;
    // The journal was read (or found missing) for shootId_ since it was selected.
    bool read_ = false;
    int reads_ = 0;
    QString shootId_;
    std::optional<QTime> plannedWrap_;
    // Today's entries of shootId_ as last read; nothing when the journal was not read.
    std::optional<std::vector<ledger::JournalEntry>> entries_;
    day::DayProgress progress_;
    QString line_;
    // Why the planned wrap could not be stored; empty once it was.
    QString storeProblem_;
};
