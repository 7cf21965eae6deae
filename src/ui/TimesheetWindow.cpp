/*
 * Shows one shoot's timesheet in two tables and exports it as CSV. Requests to refresh are merged
 * into one read at a time, which fetches the journal entries, builds the sheet and its differences
 * on a worker thread, then hands both to the two models on return. The window and its models share
 * the sheet by reference count, and old sheets are passed back to the worker to be freed. A
 * generation number, raised when another shoot is opened, makes a read still under way drop its
 * result. After each wait the code checks that the window still exists before touching it.
 */
#include "ui/TimesheetWindow.h"

#include <QDate>
#include <QDir>
#include <QHeaderView>
#include <QPointer>
#include <QThreadPool>
#include <utility>

#include "core/WorkerTask.h"
#include "ui/ExportFile.h"
#include "ui/TimesheetModel.h"
#include "ui/WidgetAlerts.h"
#include "ui_TimesheetWindow.h"

// A sheet built off the main thread, with what changed in each table from
// the sheet it replaces.
struct TimesheetChanges {
    TableChange rows;
    TableChange totals;
};

namespace {
// What a build hands back. The changes hold only against the sheet the build compared with, so the
// two travel together.
struct Built {
    std::shared_ptr<const wrap::Timesheet> sheet;
    TimesheetChanges changes;
};

// Builds and frees the sheets, one at a time on one thread, so that what a
// build allocates and frees stays in one arena however often it runs.
QThreadPool& builder()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

// Sized once: measuring every cell at every change is what made a long day's
// timesheet take a whole core.
void sizeColumns(QTableView* table, std::initializer_list<std::pair<int, int>> widths)
{
    // Widths can still be dragged, and row heights are fixed, not measured from contents. The last
    // column fills the remaining space, which is why the callers give no width for it.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    for (const auto& [column, width] : widths)
        header->resizeSection(column, width);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}
}  // namespace

TimesheetWindow::TimesheetWindow(Source source, OperationQueue& operations, QWidget* parent, Names names)
    : QWidget(parent, Qt::Window),
      ui_(std::make_unique<Ui::TimesheetWindow>()),
      source_(std::move(source)),
      names_(std::move(names)),
      operations_(operations),
      rows_(new TimesheetModel(TimesheetModel::Part::rows, this)),
      totals_(new TimesheetModel(TimesheetModel::Part::totals, this))
{
    ui_->setupUi(this);
    ui_->timesheetRows->setModel(rows_);
    ui_->timesheetTotals->setModel(totals_);
    sizeColumns(ui_->timesheetRows, {{TimesheetModel::shotColumn, 180},
                                     {TimesheetModel::fromUntilColumn, 260},
                                     {TimesheetModel::lengthColumn, 90},
                                     {TimesheetModel::stationColumn, 140},
                                     {TimesheetModel::userColumn, 200}});
    sizeColumns(ui_->timesheetTotals, {{TimesheetModel::totalShotColumn, 180},
                                       {TimesheetModel::entriesColumn, 80},
                                       {TimesheetModel::totalColumn, 90},
                                       {TimesheetModel::confirmedColumn, 230}});
    connect(ui_->refreshTimesheetButton, &QPushButton::clicked, this, &TimesheetWindow::refresh);
    connect(ui_->exportTimesheetButton, &QPushButton::clicked, this, &TimesheetWindow::exportCsv);
    connect(ui_->closeTimesheetButton, &QPushButton::clicked, this, &QWidget::close);
    showButtons();
}

// Defaulted here, where the generated form class is complete and can be deleted.
TimesheetWindow::~TimesheetWindow() = default;

// The reference may dangle once showSheet replaces the sheet, so don't keep it across a wait.
const wrap::Timesheet& TimesheetWindow::shown() const
{
    static const wrap::Timesheet none;
    return sheet_ ? *sheet_ : none;
}

void TimesheetWindow::open(QString applicationId, QString shootId, QString shootName)
{
    // Compared before the members are overwritten. A shoot whose last read failed has no sheet and
    // so starts afresh, while a shoot already shown keeps its sheet on screen during the new read.
    const bool sameShoot = shootId == shootId_ && applicationId == applicationId_ && sheet_;
    applicationId_ = std::move(applicationId);
    shootId_ = std::move(shootId);
    shootName_ = std::move(shootName);
    setWindowTitle(QStringLiteral("Timesheet — ") + shootName_);
    ui_->timesheetShoot->setText(shootName_);
    if (!sameShoot) {
        // Another shoot's sheet is never shown under this one's name.
        ++generation_;
        read_ = false;
        showSheet(nullptr, {TableChange::everything(), TableChange::everything()});
        // Must follow showSheet, which has just written that the journal could not be read.
        ui_->timesheetStatus->setText(QStringLiteral("Reading the time journal…"));
    }
    refresh();
    show();
    raise();
    activateWindow();
}

// Calls made before the event loop gets to startRead collapse into one: three in a row cause a
// single read.
void TimesheetWindow::refresh()
{
    if (refreshDue_)
        return;
    refreshDue_ = true;
    QMetaObject::invokeMethod(this, &TimesheetWindow::startRead, Qt::QueuedConnection);
}

void TimesheetWindow::startRead()
{
    // Cleared first, so that a refresh asked for during the read is queued and not swallowed.
    // However many arrive while reading, they add one more pass through again_.
    refreshDue_ = false;
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    QCoro::connect(read(), this, [] {});
}

// Runs only through startRead, which keeps a second read from starting beside it. In this loop
// "continue" goes to the test of again_, not straight to another pass.
QCoro::Task<> TimesheetWindow::read()
{
    QPointer<TimesheetWindow> self(this);
    do {
        again_ = false;
        const int generation = generation_;
        std::optional<std::vector<ledger::JournalEntry>> entries;
        if (source_) {
            auto reading = source_(applicationId_, shootId_);
            entries = co_await std::move(reading);
        }
        if (!self)
            co_return;
        // If another shoot was opened while waiting, say generation 4 became 5, these entries
        // belong to the old one. Nothing is lost by dropping them: the refresh made by open has
        // either set again_ or is still queued and will start a new read.
        if (generation != generation_)
            continue;
        if (!entries) {
            read_ = false;
            showSheet(nullptr, {TableChange::everything(), TableChange::everything()});
            continue;
        }
        const wrap::ShotNames names = names_ ? names_(shootId_) : wrap::ShotNames();
        // Keeps the compared sheet alive while the worker reads it through a plain pointer.
        std::shared_ptr<const wrap::Timesheet> before = sheet_;
        auto building = tamsel::onWorker(builder(), [entries = std::move(*entries), names, before]() {
            Built built;
            auto sheet = std::make_shared<wrap::Timesheet>(wrap::buildTimesheet(entries, names, before.get()));
            built.changes.rows = TimesheetModel::change(TimesheetModel::Part::rows, before.get(), sheet.get());
            built.changes.totals = TimesheetModel::change(TimesheetModel::Part::totals, before.get(), sheet.get());
            built.sheet = std::move(sheet);
            return built;
        });
        Built built = co_await std::move(building);
        if (!self)
            co_return;
        // Opened on another shoot, or shown as unread, meanwhile: its change is not from what is shown.
        if (generation != generation_ || sheet_ != before) {
            release(std::move(built.sheet));
            release(std::move(before));
            continue;
        }
        // Set before showSheet, which picks the status text and the Export button's state from it.
        read_ = true;
        showSheet(std::move(built.sheet), built.changes);
        // This reference goes to the builder as well. Simply dropped here, it could be the last
        // one and free the sheet on this thread.
        release(std::move(before));
    } while (again_);
    reading_ = false;
}

// The changes must lead from the current sheet_ to the new one, and read_ must already be up to
// date. A null sheet empties both tables.
void TimesheetWindow::showSheet(std::shared_ptr<const wrap::Timesheet> sheet, const TimesheetChanges& changes)
{
    rows_->show(sheet, changes.rows);
    totals_->show(sheet, changes.totals);
    // Replaced after the models, so that sheet_ still holds the old sheet while they let go of it
    // and the freeing is left to the builder.
    release(std::exchange(sheet_, std::move(sheet)));
    const wrap::Timesheet& shownSheet = shown();
    if (!read_)
        // Never shown as a shoot without time.
        ui_->timesheetStatus->setText(QStringLiteral("The time journal could not be read, so no timesheet is shown."));
    else if (shownSheet.rows.empty())
        ui_->timesheetStatus->setText(QStringLiteral("No time has been measured on this shoot on this computer."));
    else
        ui_->timesheetStatus->setText(QStringLiteral("%1 stretches of time, %2 in all (%3 not yet in the back office).")
                                          .arg(shownSheet.rows.size())
                                          .arg(wrap::lengthText(shownSheet.all.periods))
                                          .arg(wrap::lengthText(shownSheet.all.waitingPeriods)));
    showButtons();
    Q_EMIT refreshed();
}

// Gives up one reference on the builder's thread. The sheet is freed there only if no model, read
// or export still holds it.
void TimesheetWindow::release(std::shared_ptr<const wrap::Timesheet> sheet)
{
    if (sheet)
        builder().start([sheet = std::move(sheet)]() mutable { sheet.reset(); });
}

void TimesheetWindow::exportCsv()
{
    // Counts exports queued or running. The button stays disabled until the count is back at 0,
    // and the export waits its turn in the operation queue.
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
    if (!read_ || !sheet_)
        co_return;
    QPointer<TimesheetWindow> self(this);
    // The timesheet as it is when Export is pressed.
    const QDate today = QDate::currentDate();
    // The name and date are copied once for both the contents and the file name, so they agree
    // even if another shoot is opened or midnight passes meanwhile. The worker's own reference to
    // the sheet likewise outlasts a refresh.
    const QString shootName = shootName_;
    auto writing =
        tamsel::onWorker([sheet = sheet_, shootName, today] { return wrap::timesheetCsv(*sheet, shootName, today); });
    const QByteArray bytes = co_await std::move(writing);
    if (!self)
        co_return;
    Dialogs::SavePanel panel{QStringLiteral("Export the timesheet as CSV"),
                             QDir::home().filePath(wrap::timesheetFileName(shootName, today)),
                             QStringLiteral("CSV files (*.csv)")};
    const QString failureTitle = QStringLiteral("The timesheet could not be exported");
    auto exporting = exportToFile(this, panel, bytes, failureTitle);
    const std::optional<QString> path = co_await std::move(exporting);
    // Without a path the status line keeps its text.
    if (self && path)
        ui_->timesheetStatus->setText(QStringLiteral("Exported to ") + *path + QStringLiteral("."));
}

void TimesheetWindow::showButtons()
{
    // A sheet that was read but holds no time can be exported too.
    ui_->exportTimesheetButton->setEnabled(pending_ == 0 && read_);
}
