#pragma once

#include <QWidget>
#include <memory>

#include "setup/SetupChecks.h"

namespace Ui {
class CheckSetupWindow;
}

// The Check Setup window: one row per outside piece, filled in as each check
// finishes, with the fix for each failure. It shows the rows of the checks it
// is given, whoever started them; Run Again starts them afresh, Copy Report
// puts the rows on the clipboard for an e-mail to support.
class CheckSetupWindow : public QWidget {
    Q_OBJECT
public:
    explicit CheckSetupWindow(setup::SetupChecks& checks, QWidget* parent = nullptr);
    ~CheckSetupWindow() override;

    // The actions.
    void runAgain();
    void copyReport();

    Ui::CheckSetupWindow& ui() { return *ui_; }

private:
    void showStatus();
    void showRow(setup::Check check);
    void showAllRows();

    std::unique_ptr<Ui::CheckSetupWindow> ui_;
    setup::SetupChecks& checks_;
};
