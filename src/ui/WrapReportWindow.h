#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

#include "core/OperationQueue.h"
#include "wrap/WrapReportLoad.h"

class QLabel;
namespace Ui {
class WrapReportWindow;
}
class WrapReportModel;

// The wrap report of one shoot: totals at the top, then one row per shot and
// one per capture folder without a shot, each with its flags. Reading the
// report, choosing another capture parent and exporting each take their turn
// in the app's operations; the window only reads, except for the file the
// user asks it to write. The report is built, and its exports made, off the
// main thread.
class WrapReportWindow : public QWidget {
    Q_OBJECT
public:
    WrapReportWindow(wrap::WrapSources sources, OperationQueue& operations, QWidget* parent = nullptr);
    ~WrapReportWindow() override;

    // Shows the window for the shoot and reads its report afresh.
    void open(wrap::WrapRequest request);

    // The actions.
    void chooseParent();
    void exportCsv();
    // The table goes to the clipboard once it is made.
    void copyTable();

    Ui::WrapReportWindow& ui() { return *ui_; }
    // The day in one line, above the totals.
    QLabel* dayLine() const { return day_; }
    const wrap::WrapLoad& shown() const;
    WrapReportModel& model() { return *model_; }
    // An operation of this window is waiting for its turn or running.
    bool busy() const { return pending_ > 0; }

private:
    void enqueue(std::function<QCoro::Task<>()> operation);
    QCoro::Task<> read();
    QCoro::Task<> pickParent();
    QCoro::Task<> writeCsv();
    QCoro::Task<> copyTsv();
    void showReading();
    void showLoad();
    void showButtons();

    std::unique_ptr<Ui::WrapReportWindow> ui_;
    QLabel* day_ = nullptr;
    wrap::WrapSources sources_;
    OperationQueue& operations_;
    wrap::WrapRequest request_;
    WrapReportModel* model_;
    std::shared_ptr<const wrap::WrapLoad> load_;
    int pending_ = 0;
    int generation_ = 0;  // grows with each open, so a late reading of an earlier one is dropped
};
