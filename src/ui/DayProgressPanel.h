#pragma once

#include <QWidget>

class DayProgressChart;
class DayProgressFlow;
class QLabel;
class QLineEdit;

// Above the Shot List: the selected shoot's day in one line, the wrap the
// user plans for it, and the burn-up of the day. It displays and forwards to
// its flow.
class DayProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit DayProgressPanel(DayProgressFlow& flow, QWidget* parent = nullptr);

    QLabel* line() const { return line_; }
    QLineEdit* plannedWrapField() const { return plannedWrap_; }
    DayProgressChart* chart() const { return chart_; }

private:
    void showProgress();
    void plannedWrapEdited();

    DayProgressFlow& flow_;
    QLabel* line_ = nullptr;
    QLineEdit* plannedWrap_ = nullptr;
    DayProgressChart* chart_ = nullptr;
};
