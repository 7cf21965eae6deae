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

// The timesheet of one shoot: every stretch of time the journal holds for it,
// then the totals per shot; exported as CSV. It reads the journal and never
// changes it; the export takes its turn in the app's operations.
class TimesheetWindow : public QWidget {
    Q_OBJECT
public:
    // The journal's entries of a shoot under an application; nothing when
    // the journal could not be read.
    using Source = std::function<QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>>(QString applicationId,
                                                                                               QString shootId)>;

    TimesheetWindow(Source source, OperationQueue& operations, QWidget* parent = nullptr);
    ~TimesheetWindow() override;

    // Shows the window for the shoot, read afresh.
    void open(QString applicationId, QString shootId, QString shootName);
    // Reads the journal again (the journal changed, or Refresh).
    void refresh();
    void exportCsv();

    Ui::TimesheetWindow& ui() { return *ui_; }
    const wrap::Timesheet& shown() const { return sheet_; }
    bool busy() const { return pending_ > 0; }

private:
    QCoro::Task<> writeCsv();
    void showEntries(const std::optional<std::vector<ledger::JournalEntry>>& entries);
    void showButtons();

    std::unique_ptr<Ui::TimesheetWindow> ui_;
    Source source_;
    OperationQueue& operations_;
    QString applicationId_;
    QString shootId_;
    QString shootName_;
    wrap::Timesheet sheet_;
    bool read_ = false;
    int pending_ = 0;
    // The latest read asked for; an older one's answer is dropped.
    int reading_ = 0;
};
