#include "ui/WrapReportWindow.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>

#include "sync/Minutes.h"
#include "ui/ExportFile.h"
#include "ui/WidgetAlerts.h"
#include "ui_WrapReportWindow.h"
#include "wrap/ReportTable.h"

namespace {
const QString kNotKnown = QStringLiteral("—");

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    return item;
}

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
      operations_(operations)
{
    ui_->setupUi(this);
    // The day opens the report, under the shoot's name. A label is read by its text.
    day_ = new QLabel(this);
    day_->setObjectName(QStringLiteral("wrapReportDay"));
    day_->setAccessibleDescription(day_->objectName());
    day_->setTextFormat(Qt::PlainText);
    day_->setWordWrap(true);
    day_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    day_->setVisible(static_cast<bool>(sources_.journal));
    ui_->wrapReportLayout->insertWidget(ui_->wrapReportLayout->indexOf(ui_->wrapReportShoot) + 1, day_);
    QHeaderView* header = ui_->wrapRows->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(wrap::descriptionColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(wrap::flagsColumn, QHeaderView::Stretch);
    ui_->wrapRows->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(ui_->chooseParentButton, &QPushButton::clicked, this, &WrapReportWindow::chooseParent);
    connect(ui_->exportCsvButton, &QPushButton::clicked, this, &WrapReportWindow::exportCsv);
    connect(ui_->copyTableButton, &QPushButton::clicked, this, &WrapReportWindow::copyTable);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::close);
    showButtons();
}

WrapReportWindow::~WrapReportWindow() = default;

void WrapReportWindow::open(wrap::WrapRequest request)
{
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

void WrapReportWindow::copyTable()
{
    if (!load_.ok)
        return;
    QGuiApplication::clipboard()->setText(wrap::tsv(load_.report));
    ui_->wrapReportStatus->setText(wrap::statusText(load_) + QStringLiteral(" The table is on the clipboard."));
}

void WrapReportWindow::enqueue(std::function<QCoro::Task<>()> operation)
{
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
    const wrap::WrapRequest request = request_;
    const int generation = generation_;
    wrap::WrapLoad load = co_await wrap::loadWrapReport(sources_, request);
    if (!self || generation != generation_)
        co_return;
    load_ = std::move(load);
    showLoad();
}

QCoro::Task<> WrapReportWindow::pickParent()
{
    QPointer<WrapReportWindow> self(this);
    Dialogs::FolderPanel panel{
        QStringLiteral("Choose the folder that holds the capture folders of ") + request_.shootName, {}};
    const std::optional<QString> chosen = co_await Dialogs::chooseFolder(this, panel);
    if (!self || !chosen)
        co_return;
    request_.chosenParent = *chosen;
    showReading();
    co_await read();
}

QCoro::Task<> WrapReportWindow::writeCsv()
{
    if (!load_.ok)
        co_return;
    QPointer<WrapReportWindow> self(this);
    // The report as it is when Export is pressed: a new reading may replace
    // it while the panel is open.
    const QByteArray bytes = wrap::csv(load_.report);
    const QString status = wrap::statusText(load_);
    Dialogs::SavePanel panel{QStringLiteral("Export the wrap report as CSV"),
                             QDir::home().filePath(csvFileName(request_.shootName)),
                             QStringLiteral("CSV files (*.csv)")};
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
    ui_->wrapRows->setRowCount(0);
    load_ = {};
    showButtons();
}

void WrapReportWindow::showLoad()
{
    ui_->wrapReportStatus->setText(wrap::statusText(load_));
    day_->setText(load_.day ? day::wrapReportLine(*load_.day) : QString());
    QTableWidget* table = ui_->wrapRows;
    if (!load_.ok) {
        // A failure is never shown as a shoot without shots.
        for (QLabel* total :
             {ui_->totalShots, ui_->totalComplete, ui_->totalWithCaptures, ui_->totalMinutes, ui_->totalCaptures})
            total->setText(kNotKnown);
        table->setRowCount(0);
        showButtons();
        return;
    }
    const wrap::Totals& totals = load_.report.totals;
    const bool counted = load_.tree.listed;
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

    const auto& rows = load_.report.rows;
    table->setRowCount(static_cast<int>(rows.size()));
    const QColor flagged(0xc0, 0x1c, 0x1c);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList cells = wrap::rowCells(rows[static_cast<std::size_t>(r)]);
        for (int c = 0; c < wrap::columnCount; ++c) {
            QTableWidgetItem* item = cell(cells[c]);
            if (c == wrap::flagsColumn)
                item->setForeground(flagged);
            if (c == wrap::shotColumn && !rows[static_cast<std::size_t>(r)].isShot) {
                QFont italic = item->font();
                italic.setItalic(true);
                item->setFont(italic);
            }
            table->setItem(r, c, item);
        }
    }
    showButtons();
}

void WrapReportWindow::showButtons()
{
    const bool idle = pending_ == 0;
    ui_->chooseParentButton->setEnabled(idle);
    ui_->exportCsvButton->setEnabled(idle && load_.ok);
    ui_->copyTableButton->setEnabled(idle && load_.ok);
}
