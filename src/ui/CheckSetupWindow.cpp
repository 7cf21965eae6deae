/*
 * Shows the results of a shared set of setup checks as table rows and sums them up in a status
 * line. The window keeps no results of its own: the signals of the checks tell it when to read
 * again, so it stays right whoever started the run. Starting fills every row, each finished check
 * refreshes its row, and every path ends in showStatus, which also decides whether Run Again is
 * enabled.
 */
#include "ui/CheckSetupWindow.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>

#include "setup/SetupReport.h"
#include "ui_CheckSetupWindow.h"

using setup::Check;
using setup::CheckResult;

namespace {
// Used directly as column indexes, so the order must match the columns of the table in the form.
enum Column { markColumn, checkColumn, foundColumn, fixColumn };

// The switch has no default, so a compiler can warn when a new mark is not handled; the return
// after it serves only values outside the enumeration.
QString markText(CheckResult::Mark mark)
{
    switch (mark) {
    case CheckResult::Mark::passed: return QStringLiteral("✔ Passed");
    case CheckResult::Mark::failed: return QStringLiteral("✘ Failed");
    case CheckResult::Mark::skipped: return QStringLiteral("– Not checked");
    case CheckResult::Mark::pending: return QStringLiteral("… Checking");
    }
    return {};
}

QColor markColour(CheckResult::Mark mark)
{
    switch (mark) {
    case CheckResult::Mark::passed: return QColor(0x1b, 0x7a, 0x2f);
    case CheckResult::Mark::failed: return QColor(0xc0, 0x1c, 0x1c);
    case CheckResult::Mark::skipped:
    case CheckResult::Mark::pending: return QColor(0x6b, 0x6b, 0x6b);
    }
    return {};
}

// Leaving out ItemIsEditable keeps the cell read-only while its text can still be selected. The
// caller must hand the item to a table, which then owns it.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    return item;
}
}  // namespace

// The checks are held by reference and must outlive the window.
CheckSetupWindow::CheckSetupWindow(setup::SetupChecks& checks, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::CheckSetupWindow>()), checks_(checks)
{
    ui_->setupUi(this);
    QTableWidget* table = ui_->checkRows;
    // The rows must exist before showAllRows, because setItem does nothing for a row outside the
    // table.
    table->setRowCount(static_cast<int>(setup::kAllChecks.size()));
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(markColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(checkColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(foundColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(fixColumn, QHeaderView::Stretch);
    // Rows grow with their wrapped texts, also when the window is resized.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(ui_->runAgainButton, &QPushButton::clicked, this, &CheckSetupWindow::runAgain);
    connect(ui_->copyReportButton, &QPushButton::clicked, this, &CheckSetupWindow::copyReport);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(&checks_, &setup::SetupChecks::started, this, &CheckSetupWindow::showAllRows);
    connect(&checks_, &setup::SetupChecks::checkFinished, this, &CheckSetupWindow::showRow);
    connect(&checks_, &setup::SetupChecks::finished, this, &CheckSetupWindow::showStatus);
    // Shows results that were already there before the window opened.
    showAllRows();
}

// Defined here, where the form's class is complete, as the unique_ptr needs it to delete the form.
CheckSetupWindow::~CheckSetupWindow() = default;

void CheckSetupWindow::runAgain()
{
    if (!checks_.running())
        checks_.run();
}

void CheckSetupWindow::copyReport()
{
    const QString& support = checks_.environment().installation.supportAddress;
    QGuiApplication::clipboard()->setText(setup::setupReport(checks_.results(), support, QDateTime::currentDateTime()));
    // Rebuilds the plain status first, so that copying twice does not append the clipboard
    // sentence twice.
    showStatus();
    ui_->checkSetupStatus->setText(ui_->checkSetupStatus->text() +
                                   QStringLiteral(" The report is on the clipboard, for an e-mail to ") + support +
                                   QStringLiteral("."));
}

void CheckSetupWindow::showAllRows()
{
    for (const Check check : setup::kAllChecks)
        showRow(check);
}

void CheckSetupWindow::showRow(Check check)
{
    const CheckResult& result = checks_.result(check);
    const int row = static_cast<int>(setup::indexOf(check));
    QTableWidget* table = ui_->checkRows;
    QTableWidgetItem* mark = cell(markText(result.mark));
    mark->setForeground(markColour(result.mark));
    QFont bold = mark->font();
    bold.setBold(true);
    mark->setFont(bold);
    // setItem deletes the item it replaces, so repeated runs do not pile up cells.
    table->setItem(row, markColumn, mark);
    table->setItem(row, checkColumn, cell(setup::checkTitle(check)));
    table->setItem(row, foundColumn, cell(result.found));
    table->setItem(row, fixColumn, cell(result.fix));
    showStatus();
}

void CheckSetupWindow::showStatus()
{
    const int total = static_cast<int>(setup::kAllChecks.size());
    ui_->runAgainButton->setEnabled(!checks_.running());
    // A run in progress is tested before the count, since a run that has just begun may also have
    // 0 finished.
    if (checks_.running()) {
        ui_->checkSetupStatus->setText(
            QStringLiteral("Checking… %1 of %2 done.").arg(checks_.finishedCount()).arg(total));
        return;
    }
    if (checks_.finishedCount() == 0) {
        ui_->checkSetupStatus->setText(QStringLiteral("Not checked yet."));
        return;
    }
    int failed = 0;
    int skipped = 0;
    for (const CheckResult& result : checks_.results()) {
        failed += result.mark == CheckResult::Mark::failed ? 1 : 0;
        skipped += result.mark == CheckResult::Mark::skipped ? 1 : 0;
    }
    QString text;
    // Failures take precedence over skips. With 2 failed and 3 skipped, the text gives both
    // numbers; with 0 failed and 3 skipped, it speaks only of checks this computer cannot make.
    if (failed > 0) {
        text = QStringLiteral("%1 of %2 checks failed; each says how to fix it.").arg(failed).arg(total);
        if (skipped > 0)
            text += QStringLiteral(" %1 more can be made once they are fixed.").arg(skipped);
    } else if (skipped > 0) {
        text = QStringLiteral("No check failed; %1 cannot be made on this computer.").arg(skipped);
    } else {
        text = QStringLiteral("Every check passed.");
    }
    ui_->checkSetupStatus->setText(text);
}
