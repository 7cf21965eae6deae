/*
 * Takes a request through open, has it read into a load, and fills the table model, the totals and
 * the buttons from that load. Reading, picking a parent and exporting go through enqueue and take
 * turns in the shared operation queue; copying runs outside it. load_ is an immutable snapshot
 * behind a shared pointer, so a worker keeps the report it started with while a new reading
 * replaces it. pending_ counts unfinished actions and holds the buttons back; generation_ tells a
 * reading whether it is still wanted. The window may be gone after a wait, so a QPointer is
 * checked before it is touched again.
 */
#include "ui/WrapReportWindow.h"

#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>

#include "core/WorkerTask.h"
#include "sync/Minutes.h"
#include "ui/ExportFile.h"
#include "ui/WidgetAlerts.h"
#include "ui/WrapReportModel.h"
#include "ui_WrapReportWindow.h"
#include "wrap/ReportTable.h"

namespace {
// Stands for a number that could not be read, as distinct from a true 0 and from the "…" shown
// while reading.
const QString kNotKnown = QStringLiteral("—");

// "Day 1/2" gives "Day 1-2 wrap report.csv": a slash left in would make filePath point into a
// folder "Day 1".
QString csvFileName(const QString& shootName)
{
    QString name = shootName.isEmpty() ? QStringLiteral("Shoot") : shootName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + QStringLiteral(" wrap report.csv");
}
}  // namespace

WrapReportWindow::WrapReportWindow(wrap::WrapSources sources, OperationQueue& operations, QWidget* parent)
    : QWidget(parent, Qt::Window),
      ui_(std::make_unique<Ui::WrapReportWindow>()),
      sources_(std::move(sources)),
      operations_(operations),
      model_(new WrapReportModel(this))
{
    ui_->setupUi(this);
    // The day opens the report, under the shoot's name. A label is read by its text.
    day_ = new QLabel(this);
    day_->setObjectName(QStringLiteral("wrapReportDay"));
    day_->setAccessibleDescription(day_->objectName());
    // Plain text keeps QLabel from guessing at rich text, so markup characters in the line appear
    // as they are.
    day_->setTextFormat(Qt::PlainText);
    day_->setWordWrap(true);
    day_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without a journal there is no day to report, and the line stays hidden rather than empty.
    day_->setVisible(static_cast<bool>(sources_.journal));
    ui_->wrapReportLayout->insertWidget(ui_->wrapReportLayout->indexOf(ui_->wrapReportShoot) + 1, day_);
    ui_->wrapRows->setModel(model_);
    // Sized once: a report of thousands of shots is never measured cell by cell.
    QHeaderView* header = ui_->wrapRows->horizontalHeader();
    // The order matters: the header has sections to size only once the model is set, and this call
    // sets the mode of all of them, so the two stretching columns must come after it.
    header->setSectionResizeMode(QHeaderView::Interactive);
    const std::pair<int, int> widths[] = {
        {wrap::shotColumn, 160}, {wrap::statusColumn, 100}, {wrap::minutesColumn, 110}, {wrap::capturesColumn, 80}};
    for (const auto& [column, width] : widths)
        header->resizeSection(column, width);
    header->setSectionResizeMode(wrap::descriptionColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(wrap::flagsColumn, QHeaderView::Stretch);
    ui_->wrapRows->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    connect(ui_->chooseParentButton, &QPushButton::clicked, this, &WrapReportWindow::chooseParent);
    connect(ui_->exportCsvButton, &QPushButton::clicked, this, &WrapReportWindow::exportCsv);
    connect(ui_->copyTableButton, &QPushButton::clicked, this, &WrapReportWindow::copyTable);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::close);
    // No report is loaded yet, so Export and Copy start disabled.
    showButtons();
}

// Defined here because the unique_ptr needs the complete Ui::WrapReportWindow to delete it, and
// the header only declares that type.
WrapReportWindow::~WrapReportWindow() = default;

// Before the first reading, and while one is under way, this is an empty load rather than null.
// The reference into load_ holds only until the next showReading or finished read, so don't keep
// it across a wait.
const wrap::WrapLoad& WrapReportWindow::shown() const
{
    static const wrap::WrapLoad none;
    return load_ ? *load_ : none;
}

void WrapReportWindow::open(wrap::WrapRequest request)
{
    // The request is set before showReading, which takes the shoot's name from it. With two quick
    // calls the generation goes from 1 to 2: the first queued operation finds 1 != 2 and does
    // nothing, the second reads.
    request_ = std::move(request);
    ++generation_;
    show();
    raise();
    activateWindow();
    showReading();
    // Pressed again before its turn came, a read is out of date: only the
    // newest one is made.
    enqueue([this, generation = generation_]() -> QCoro::Task<> {
        if (generation == generation_)
            co_await read();
    });
}

void WrapReportWindow::chooseParent()
{
    enqueue([this] { return pickParent(); });
}

void WrapReportWindow::exportCsv()
{
    enqueue([this] { return writeCsv(); });
}

// Needs no turn in the queue, since it only reads the loaded snapshot. It therefore counts itself
// in pending_, and the count goes down when the coroutine ends.
void WrapReportWindow::copyTable()
{
    if (!load_ || !load_->ok)
        return;
    ++pending_;
    showButtons();
    QPointer<WrapReportWindow> self(this);
    QCoro::connect(copyTsv(), this, [self] {
        if (self) {
            --self->pending_;
            self->showButtons();
        }
    });
}

QCoro::Task<> WrapReportWindow::copyTsv()
{
    QPointer<WrapReportWindow> self(this);
    // The worker gets its own reference to the snapshot, so a showReading in the meantime resets
    // load_ without freeing the report being written out.
    std::shared_ptr<const wrap::WrapLoad> load = load_;
    auto making = tamsel::onWorker([load] { return wrap::tsv(load->report); });
    const QString text = co_await std::move(making);
    if (!self)
        co_return;
    QGuiApplication::clipboard()->setText(text);
    ui_->wrapReportStatus->setText(wrap::statusText(*load) + QStringLiteral(" The table is on the clipboard."));
}

void WrapReportWindow::enqueue(std::function<QCoro::Task<>()> operation)
{
    // Counted when the action is asked for, not when its turn comes, so the buttons are off for
    // the whole wait. The operation is kept inside the queued callable because a coroutine lambda,
    // such as the one in open, reads its captures through its closure after each suspension.
    ++pending_;
    showButtons();
    QPointer<WrapReportWindow> self(this);
    operations_.enqueue(this, [self, operation = std::move(operation)]() -> QCoro::Task<> {
        co_await operation();
        if (self) {
            --self->pending_;
            self->showButtons();
        }
    });
}

QCoro::Task<> WrapReportWindow::read()
{
    QPointer<WrapReportWindow> self(this);
    // Both are copied because open may replace them during the load. A result whose generation has
    // passed is dropped without touching the window.
    const wrap::WrapRequest request = request_;
    const int generation = generation_;
    wrap::WrapLoad load = co_await wrap::loadWrapReport(sources_, request);
    if (!self || generation != generation_)
        co_return;
    model_->show(std::move(load.table));
    // The model now owns the rows. A moved-from vector has no promised content, so it is emptied
    // before the load becomes const; the report itself stays for the exports.
    load.table = {};
    load_ = std::make_shared<const wrap::WrapLoad>(std::move(load));
    showLoad();
}

QCoro::Task<> WrapReportWindow::pickParent()
{
    QPointer<WrapReportWindow> self(this);
    Dialogs::FolderPanel panel{
        QStringLiteral("Choose the folder that holds the capture folders of ") + request_.shootName, {}};
    const std::optional<QString> chosen = co_await Dialogs::chooseFolder(this, panel);
    // A cancelled panel leaves the report on show as it was.
    if (!self || !chosen)
        co_return;
    request_.chosenParent = *chosen;
    showReading();
    // Awaited here rather than enqueued, so the choice and its reading share one turn.
    co_await read();
}

QCoro::Task<> WrapReportWindow::writeCsv()
{
    // Checked when the turn comes: a reading queued ahead of the export may have failed or cleared
    // the report since the button was pressed.
    if (!load_ || !load_->ok)
        co_return;
    QPointer<WrapReportWindow> self(this);
    // The report as it is when Export is pressed: a new reading may replace
    // it while the panel is open.
    std::shared_ptr<const wrap::WrapLoad> load = load_;
    const QString shootName = request_.shootName;
    const QDate today = QDate::currentDate();
    auto making = tamsel::onWorker([load, shootName, today] { return wrap::csv(load->report, shootName, today); });
    const QByteArray bytes = co_await std::move(making);
    if (!self)
        co_return;
    // Taken from the snapshot that is written, so the status describes the exported report. It is
    // changed only when a path comes back.
    const QString status = wrap::statusText(*load);
    Dialogs::SavePanel panel{QStringLiteral("Export the wrap report as CSV"),
                             QDir::home().filePath(csvFileName(shootName)), QStringLiteral("CSV files (*.csv)")};
    const QString failureTitle = QStringLiteral("The wrap report could not be exported");
    auto exporting = exportToFile(this, panel, bytes, failureTitle);
    const std::optional<QString> path = co_await std::move(exporting);
    if (self && path)
        ui_->wrapReportStatus->setText(status + QStringLiteral(" Exported to ") + *path + QStringLiteral("."));
}

void WrapReportWindow::showReading()
{
    setWindowTitle(QStringLiteral("Wrap Report — ") + request_.shootName);
    ui_->wrapReportShoot->setText(request_.shootName);
    ui_->wrapReportStatus->setText(QStringLiteral("Reading the shot list…"));
    day_->setText(QStringLiteral("…"));
    for (QLabel* total :
         {ui_->totalShots, ui_->totalComplete, ui_->totalWithCaptures, ui_->totalMinutes, ui_->totalCaptures})
        total->setText(QStringLiteral("…"));
    // Rows and load are cleared together, so the old shoot's table can't be seen or exported under
    // the new shoot's name.
    model_->show({});
    load_.reset();
    showButtons();
}

void WrapReportWindow::showLoad()
{
    // load_ must be set: read stores it just before this call.
    const wrap::WrapLoad& load = *load_;
    ui_->wrapReportStatus->setText(wrap::statusText(load));
    day_->setText(load.day ? day::wrapReportLine(*load.day) : QString());
    if (!load.ok) {
        // A failure is never shown as a shoot without shots.
        for (QLabel* total :
             {ui_->totalShots, ui_->totalComplete, ui_->totalWithCaptures, ui_->totalMinutes, ui_->totalCaptures})
            total->setText(kNotKnown);
        showButtons();
        return;
    }
    const wrap::Totals& totals = load.report.totals;
    // When the capture folders could not be listed, the two capture totals show a dash, since 0
    // would claim that nothing was captured. The other totals don't depend on the listing.
    const bool counted = load.tree.listed;
    ui_->totalShots->setText(QString::number(totals.shots));
    ui_->totalComplete->setText(QString::number(totals.complete));
    ui_->totalWithCaptures->setText(counted ? QString::number(totals.withCaptures) : kNotKnown);
    // A total that cannot be read is no part of the sum, and the sum says so.
    ui_->totalMinutes->setText(
        minutes::forPeople(totals.minutes) +
        (totals.unreadable > 0 ? QStringLiteral(" (without %1 %2 whose total is not a number)")
                                     .arg(totals.unreadable)
                                     .arg(totals.unreadable == 1 ? QStringLiteral("shot") : QStringLiteral("shots"))
                               : QString()));
    ui_->totalCaptures->setText(counted ? QString::number(totals.captures) : kNotKnown);
    showButtons();
}

void WrapReportWindow::showButtons()
{
    // Choosing a parent needs no loaded report, so another folder can still be tried after a
    // failed reading.
    const bool idle = pending_ == 0;
    const bool shown = load_ && load_->ok;
    ui_->chooseParentButton->setEnabled(idle);
    ui_->exportCsvButton->setEnabled(idle && shown);
    ui_->copyTableButton->setEnabled(idle && shown);
}
