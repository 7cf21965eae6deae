#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/OperationQueue.h"
#include "ledger/JournalEntry.h"
#include "wrap/Timesheet.h"

namespace Ui {
class TimesheetWindow;
}
class TimesheetModel;
struct TimesheetChanges;

// The timesheet of one shoot: every stretch of time the journal holds for it,
// then the totals per shot; exported as CSV. It reads the journal and never
// changes it; the export takes its turn in the app's operations. The entries
// are read, and the sheet built, off the main thread; the tables hear only of
// the rows that came, went or changed.
class TimesheetWindow : public QWidget {
    Q_OBJECT
public:
    // The journal's entries of a shoot under an application; nothing when
    // the journal could not be read.
    using Source = std::function<QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>>(QString applicationId,
                                                                                               QString shootId)>;
    // The records' names as the latest read of the shoot gives them; empty
    // when no read of it is at hand.
    using Names = std::function<wrap::ShotNames(const QString& shootId)>;

    TimesheetWindow(Source source, OperationQueue& operations, QWidget* parent = nullptr, Names names = {});
    ~TimesheetWindow() override;

    // Shows the window for the shoot, read afresh.
    void open(QString applicationId, QString shootId, QString shootName);
    // Reads the journal again (the journal changed, or Refresh). The asks of
    // one turn of the event loop make one read, and those that come while a
    // read is under way one more after it.
    void refresh();
    void exportCsv();

    Ui::TimesheetWindow& ui() { return *ui_; }
    const wrap::Timesheet& shown() const;
    TimesheetModel& rowsModel() { return *rows_; }
    TimesheetModel& totalsModel() { return *totals_; }
    bool busy() const { return pending_ > 0; }
    // A read is asked for or under way.
    bool reading() const { return reading_ || refreshDue_; }

Q_SIGNALS:
    // A read has been taken in.
    void refreshed();

private:
    void startRead();
    QCoro::Task<> read();
    void showSheet(std::shared_ptr<const wrap::Timesheet> sheet, const TimesheetChanges& changes);
    // A sheet no longer shown is freed on the builder's thread: tens of
    // thousands of rows take a while to free.
    void release(std::shared_ptr<const wrap::Timesheet> sheet);
    QCoro::Task<> writeCsv();
    void showButtons();

    std::unique_ptr<Ui::TimesheetWindow> ui_;
    Source source_;
    Names names_;
    OperationQueue& operations_;
    TimesheetModel* rows_;
    TimesheetModel* totals_;
    QString applicationId_;
    QString shootId_;
    QString shootName_;
    std::shared_ptr<const wrap::Timesheet> sheet_;
    bool read_ = false;
    bool refreshDue_ = false;
    bool reading_ = false;
    bool again_ = false;
    int generation_ = 0;  // grows with each open, so a read of the shoot shown before is dropped
    int pending_ = 0;
};
