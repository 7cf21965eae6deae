/*
 * Shows what the flow knows about the selected shoot and hands the user's planned wrap back to it.
 * Control runs in a loop: a finished edit goes to the flow, and the flow's change signal refills
 * the line, the field and the chart. The panel keeps no copy of the day itself, so each refresh
 * reads everything from the flow again.
 */
#include "ui/DayProgressPanel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "flows/DayProgressFlow.h"
#include "ui/DayProgressChart.h"

DayProgressPanel::DayProgressPanel(DayProgressFlow& flow, QWidget* parent) : QWidget(parent), flow_(flow)
{
    setObjectName(QStringLiteral("dayProgressPanel"));
    // A label is read by its text: no name of its own.
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("dayProgressLine"));
    line_->setAccessibleDescription(line_->objectName());
    line_->setWordWrap(true);
    line_->setTextFormat(Qt::PlainText);
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* caption = new QLabel(QStringLiteral("Planned wrap"), this);
    plannedWrap_ = new QLineEdit(this);
    plannedWrap_->setObjectName(QStringLiteral("plannedWrap"));
    plannedWrap_->setAccessibleName(QStringLiteral("Planned wrap"));
    plannedWrap_->setAccessibleDescription(plannedWrap_->objectName());
    plannedWrap_->setPlaceholderText(QStringLiteral("18:00"));
    plannedWrap_->setToolTip(QStringLiteral("When the shoot is planned to wrap today (hours:minutes); empty for none"));
    plannedWrap_->setClearButtonEnabled(true);
    plannedWrap_->setMaximumWidth(plannedWrap_->fontMetrics().horizontalAdvance(QStringLiteral("000:000")) + 40);
    // Only a time of day, or nothing, is taken: anything else never ends the edit.
    plannedWrap_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^$|^([01]?[0-9]|2[0-3]):[0-5][0-9]$")), plannedWrap_));
    caption->setBuddy(plannedWrap_);
    chart_ = new DayProgressChart(this);

    auto* top = new QHBoxLayout;
    top->addWidget(line_, 1);
    top->addWidget(caption);
    top->addWidget(plannedWrap_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(chart_, 1);

    connect(plannedWrap_, &QLineEdit::editingFinished, this, &DayProgressPanel::plannedWrapEdited);
    connect(&flow_, &DayProgressFlow::progressChanged, this, &DayProgressPanel::showProgress);
    // The signal reports later changes; this call shows what the flow holds already.
    showProgress();
}

void DayProgressPanel::showProgress()
{
    const bool shoot = !flow_.shootId().isEmpty();
    line_->setText(shoot && flow_.line().isEmpty() ? QStringLiteral("Working out the day…") : flow_.line());
    plannedWrap_->setEnabled(shoot);
    // What is being typed stays; the field follows the shoot otherwise.
    if (!plannedWrap_->hasFocus() || !shoot) {
        const auto wrap = flow_.plannedWrap();
        // Setting the text from code does not emit editingFinished, so a refresh does not come
        // back as an edit.
        plannedWrap_->setText(wrap ? wrap->toString(QStringLiteral("HH:mm")) : QString());
    }
    chart_->setProgress(flow_.progress());
}

void DayProgressPanel::plannedWrapEdited()
{
    const QString text = plannedWrap_->text().trimmed();
    // This format takes 8:05 as well as 18:00. Empty text gives an invalid time, which becomes no
    // planned wrap.
    const QTime time = QTime::fromString(text, QStringLiteral("H:mm"));
    const std::optional<QTime> wrap = time.isValid() ? std::optional<QTime>(time) : std::nullopt;
    // The edit also finishes when the field merely loses focus, so an unchanged wrap stops here.
    if (wrap == flow_.plannedWrap())
        return;
    // The flow keeps the failure on its line.
    auto setting = flow_.setPlannedWrap(wrap);
    // The panel is the context, so the callback does not run once the panel is gone.
    QCoro::connect(std::move(setting), this, [](const QString&) {});
}
