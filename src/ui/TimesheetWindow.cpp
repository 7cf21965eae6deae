#include "ui/TimesheetWindow.h"

#include <QDate>
#include <QDir>
#include <QHeaderView>
#include <QPointer>

#include "ui/ExportFile.h"
#include "ui/WidgetAlerts.h"
#include "ui_TimesheetWindow.h"

namespace {
QTableWidgetItem* cell(const QString& text, const QString& toolTip = {})
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (!toolTip.isEmpty())
        item->setToolTip(toolTip);
    return item;
}

void fill(QTableWidget* table, int row, const QStringList& cells)
{
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(row, c, cell(cells[c]));
}
}  // namespace

TimesheetWindow::TimesheetWindow(Source source, OperationQueue& operations, QWidget* parent)
    : QWidget(parent, Qt::Window),
      ui_(std::make_unique<Ui::TimesheetWindow>()),
      source_(std::move(source)),
      operations_(operations)
{
    ui_->setupUi(this);
    for (QTableWidget* table : {ui_->timesheetRows, ui_->timesheetTotals}) {
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setStretchLastSection(true);
    }
    connect(ui_->refreshTimesheetButton, &QPushButton::clicked, this, &TimesheetWindow::refresh);
    connect(ui_->exportTimesheetButton, &QPushButton::clicked, this, &TimesheetWindow::exportCsv);
    connect(ui_->closeTimesheetButton, &QPushButton::clicked, this, &QWidget::close);
    showButtons();
}

TimesheetWindow::~TimesheetWindow() = default;

void TimesheetWindow::open(QString applicationId, QString shootId, QString shootName)
{
    applicationId_ = std::move(applicationId);
    shootId_ = std::move(shootId);
    shootName_ = std::move(shootName);
    setWindowTitle(QStringLiteral("Timesheet — ") + shootName_);
    ui_->timesheetShoot->setText(shootName_);
    refresh();
    show();
    raise();
    activateWindow();
}

void TimesheetWindow::refresh()
{
    if (!source_) {
        showEntries(std::nullopt);
        return;
    }
    const int asked = ++reading_;
    ++pending_;
    QCoro::connect(source_(applicationId_, shootId_), this,
                   [this, asked](const std::optional<std::vector<ledger::JournalEntry>>& entries) {
                       --pending_;
                       if (asked == reading_)
                           showEntries(entries);
                       else
                           showButtons();
                   });
}

void TimesheetWindow::showEntries(const std::optional<std::vector<ledger::JournalEntry>>& entries)
{
    read_ = entries.has_value();
    sheet_ = read_ ? wrap::buildTimesheet(*entries) : wrap::Timesheet{};
    if (!read_)
        // Never shown as a shoot without time.
        ui_->timesheetStatus->setText(QStringLiteral("The time journal could not be read, so no timesheet is shown."));
    else if (sheet_.rows.empty())
        ui_->timesheetStatus->setText(QStringLiteral("No time has been measured on this shoot on this computer."));
    else
        ui_->timesheetStatus->setText(QStringLiteral("%1 stretches of time, %2 in all (%3 not yet in the back office).")
                                          .arg(sheet_.rows.size())
                                          .arg(wrap::lengthText(sheet_.all.periods))
                                          .arg(wrap::lengthText(sheet_.all.waitingPeriods)));

    QTableWidget* rows = ui_->timesheetRows;
    rows->setRowCount(static_cast<int>(sheet_.rows.size()));
    for (int r = 0; r < rows->rowCount(); ++r) {
        const wrap::TimesheetRow& row = sheet_.rows[static_cast<std::size_t>(r)];
        const QString fromUntil = row.from + QStringLiteral("–") + row.until;
        rows->setItem(r, 0, cell(row.shot, row.folder == row.shot ? QString() : row.folder));
        rows->setItem(r, 1, cell(fromUntil));
        rows->setItem(r, 2, cell(row.length));
        rows->setItem(r, 3, cell(row.station));
        rows->setItem(r, 4, cell(row.user));
        rows->setItem(r, 5, cell(row.state, row.note));
    }
    QTableWidget* totals = ui_->timesheetTotals;
    totals->setRowCount(read_ && !sheet_.rows.empty() ? static_cast<int>(sheet_.totals.size()) + 1 : 0);
    const auto totalCells = [](const wrap::TimesheetTotal& total) {
        return QStringList{total.shot, QString::number(total.entries), wrap::lengthText(total.periods),
                           wrap::lengthText(total.confirmedPeriods), wrap::lengthText(total.waitingPeriods)};
    };
    for (int r = 0; r < totals->rowCount(); ++r) {
        const bool all = r == static_cast<int>(sheet_.totals.size());
        fill(totals, r, totalCells(all ? sheet_.all : sheet_.totals[static_cast<std::size_t>(r)]));
    }
    showButtons();
}

void TimesheetWindow::exportCsv()
{
    ++pending_;
    showButtons();
    QPointer<TimesheetWindow> self(this);
    operations_.enqueue(this, [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->writeCsv();
        if (self) {
            --self->pending_;
            self->showButtons();
        }
    });
}

QCoro::Task<> TimesheetWindow::writeCsv()
{
    if (!read_)
        co_return;
    QPointer<TimesheetWindow> self(this);
    // The timesheet as it is when Export is pressed.
    const QDate today = QDate::currentDate();
    const QByteArray bytes = wrap::timesheetCsv(sheet_, shootName_, today);
    Dialogs::SavePanel panel{QStringLiteral("Export the timesheet as CSV"),
                             QDir::home().filePath(wrap::timesheetFileName(shootName_, today)),
                             QStringLiteral("CSV files (*.csv)")};
    const QString failureTitle = QStringLiteral("The timesheet could not be exported");
    auto exporting = exportToFile(this, panel, bytes, failureTitle);
    const std::optional<QString> path = co_await std::move(exporting);
    if (self && path)
        ui_->timesheetStatus->setText(QStringLiteral("Exported to ") + *path + QStringLiteral("."));
}

void TimesheetWindow::showButtons()
{
    ui_->exportTimesheetButton->setEnabled(pending_ == 0 && read_);
}
