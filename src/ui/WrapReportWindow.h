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

// The wrap report of one shoot: totals at the top, then one row per shot and
// one per capture folder without a shot, each with its flags. Reading the
// report, choosing another capture parent and exporting each take their turn
// in the app's operations; the window only reads, except for the file the
// user asks it to write.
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
    void copyTable();

    Ui::WrapReportWindow& ui() { return *ui_; }
    // The day in one line, above the totals.
    QLabel* dayLine() const { return day_; }
    const wrap::WrapLoad& shown() const { return load_; }
    // An operation of this window is waiting for its turn or running.
    bool busy() const { return pending_ > 0; }

private:
    void enqueue(std::function<QCoro::Task<>()> operation);
    QCoro::Task<> read();
    QCoro::Task<> pickParent();
    QCoro::Task<> writeCsv();
    void showReading();
    void showLoad();
    void showButtons();

    std::unique_ptr<Ui::WrapReportWindow> ui_;
    QLabel* day_ = nullptr;
    wrap::WrapSources sources_;
    OperationQueue& operations_;
    wrap::WrapRequest request_;
    wrap::WrapLoad load_;
    int pending_ = 0;
    int generation_ = 0;  // grows with each open, so a late reading of an earlier one is dropped
};
