/*
 * A dialog that lists shot updates and lets the user retry, discard or book the selected one. A
 * changed selection and a refreshed model both lead to one method, which sets the buttons and the
 * offered records from the outbox and the ledger. The actions put their work on the operation
 * queue; that work holds copied keys and ids instead of reading the selection, which can have
 * moved by the time it runs.
 */
#include "ui/OutboxPanel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "ledger/Ledger.h"
#include "ledger/Delivery.h"
#include "sync/Minutes.h"
#include "ui/WidgetAlerts.h"

namespace {
// The outlet name serves twice, as object name and as accessible description, so it is exposed
// through accessibility as well.
void name(QWidget* widget, const QString& outlet, const QString& accessibleName)
{
    widget->setObjectName(outlet);
    widget->setAccessibleName(accessibleName);
    widget->setAccessibleDescription(outlet);
}
}  // namespace

OutboxPanel::OutboxPanel(Delivery& outbox, OperationQueue& operations, ledger::Ledger* ledger, QWidget* parent)
    : QDialog(parent),
      outbox_(outbox),
      operations_(operations),
      ledger_(ledger),
      model_(new OutboxTableModel(outbox, this)),
      table_(new QTableView(this)),
      retry_(new QPushButton(QStringLiteral("Retry"), this)),
      discard_(new QPushButton(QStringLiteral("Discard…"), this)),
      records_(new QComboBox(this)),
      book_(new QPushButton(QStringLiteral("Book to This Record"), this))
{
    setObjectName(QStringLiteral("outboxPanel"));
    setWindowTitle(QStringLiteral("Shot updates waiting"));
    name(table_, QStringLiteral("outboxTable"), QStringLiteral("Shot updates"));
    name(retry_, QStringLiteral("retryButton"), QStringLiteral("Retry"));
    name(discard_, QStringLiteral("discardButton"), QStringLiteral("Discard"));
    name(records_, QStringLiteral("recordChoice"), QStringLiteral("Record"));
    name(book_, QStringLiteral("bookToRecordButton"), QStringLiteral("Book to This Record"));

    // The model has to be set first: setModel replaces the selection model that is connected
    // below, and the header has no sections to size before it has columns.
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The error column takes the width that is left, so it has no entry in the widths below.
    header->setSectionResizeMode(OutboxTableModel::errorColumn, QHeaderView::Stretch);
    const std::pair<int, int> widths[] = {
        {OutboxTableModel::shotColumn, 140},   {OutboxTableModel::shootColumn, 140},
        {OutboxTableModel::totalColumn, 70},   {OutboxTableModel::statusColumn, 120},
        {OutboxTableModel::nextTryColumn, 80}, {OutboxTableModel::bookedByColumn, 160},
    };
    for (const auto& [column, width] : widths)
        header->resizeSection(column, width);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(retry_, QDialogButtonBox::ActionRole);
    buttons->addButton(discard_, QDialogButtonBox::DestructiveRole);
    // Close hides the dialog without destroying it, so it can be shown again with its connections
    // intact.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(retry_, &QPushButton::clicked, this, &OutboxPanel::retrySelected);
    connect(discard_, &QPushButton::clicked, this, &OutboxPanel::discardSelected);
    connect(book_, &QPushButton::clicked, this, &OutboxPanel::bookToChosen);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &OutboxPanel::selectionChanged);
    // An update that leaves or comes back changes what can be done to it.
    connect(model_, &OutboxTableModel::refreshed, this, &OutboxPanel::selectionChanged);

    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(QStringLiteral("Several shots have this name; its time goes to:"), this));
    choice->addWidget(records_, 1);
    choice->addWidget(book_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(choice);
    layout->addWidget(buttons);
    resize(900, 260);
    // No signal has come yet, so the buttons are set here for an empty selection.
    selectionChanged();
}

void OutboxPanel::retrySelected()
{
    const QString key = selectedKey();
    if (key.isEmpty())
        return;
    // The key is copied into the task: a selection that moves meanwhile does not change which
    // update is retried.
    operations_.enqueue(this, [this, key]() -> QCoro::Task<> { co_await outbox_.retry(key); });
}

void OutboxPanel::discardSelected()
{
    const QString key = selectedKey();
    if (key.isEmpty())
        return;
    operations_.enqueue(this, [this, key]() -> QCoro::Task<> {
        // Looked up when the task runs, not at the click, since the update may have left the
        // outbox while the task waited its turn.
        const std::optional<ShotUpdate> update = outbox_.update(key);
        if (!update)
            co_return;
        const QString message = QStringLiteral("Discard the update of ") + update->shotName + QStringLiteral("?");
        // A legacy update is described by a total, any other by its own minutes.
        const QString informative =
            (update->legacy ? QStringLiteral("Its total of ") : QStringLiteral("Its ")) +
            minutes::forPeople(minutes::read(update->minutes)) +
            QStringLiteral(" minutes will not be sent to the back office, now or with a later close.");
        const QString action = QStringLiteral("Discard");
        // The task is suspended while the question is open and the outbox can change; the local
        // copy keeps the name and the entries as they were shown.
        const bool sure = co_await Dialogs::confirm(this, message, informative, action);
        if (!sure)
            co_return;
        // Only what was shown is given up: the answer may have come, or the
        // update gone out, while the question was open.
        auto discarding = outbox_.discard(key, update->entries);
        const Delivery::Discarded result = co_await std::move(discarding);
        QString title;
        QString text;
        // The first two results end the task without a message. The other three fill in the title
        // and text for the one alert after the switch.
        switch (result) {
        case Delivery::Discarded::discarded:
        case Delivery::Discarded::nothing: co_return;
        case Delivery::Discarded::onItsWay:
            title = QStringLiteral("The update of ") + update->shotName + QStringLiteral(" is on its way");
            text = QStringLiteral(
                "It was not discarded: it went out while the question was open, and the back office may have "
                "it. If it is still listed once the answer has come, discard it then.");
            break;
        case Delivery::Discarded::answerUnknown:
            title = QStringLiteral("The update of ") + update->shotName + QStringLiteral(" was not discarded");
            text = QStringLiteral(
                "Its answer never came, so the back office may hold its minutes. Tamsel settles it by reading "
                "the record; the list says what the read found.");
            break;
        case Delivery::Discarded::arrived:
            title = QStringLiteral("The update of ") + update->shotName + QStringLiteral(" arrived");
            text = QStringLiteral(
                "It was not discarded: the back office confirmed it while the question was open, and holds "
                "its minutes.");
            break;
        }
        Dialogs::inform(this, title, text);
    });
}

void OutboxPanel::selectionChanged()
{
    const QString key = selectedKey();
    // An update on its way waits for its answer before anything else is done to it.
    const bool actionable = !key.isEmpty() && !outbox_.isSending(key);
    // Time kept for a folder without a record has nothing to send yet.
    const std::optional<ShotUpdate> update = actionable ? outbox_.update(key) : std::nullopt;
    // Retry needs a record to send to, Discard does not. An update without a record has Retry off
    // and Discard on; one on its way has both off.
    retry_->setEnabled(update && !update->recordId.isEmpty());
    discard_->setEnabled(actionable);

    // Kept for a name several records have: the records to choose from.
    const std::vector<ShotRecord> offered = update && update->recordId.isEmpty() && ledger_
                                                ? ledger_->choices(update->shootId, update->shotName)
                                                : std::vector<ShotRecord>();
    // Clearing the list loses the user's choice, and a mere refresh of the model comes through
    // here too, so the chosen id is remembered and restored below.
    const QString before = records_->currentData().toString();
    records_->clear();
    for (const ShotRecord& record : offered) {
        // Empty minutes are shown as no time yet instead of being read as a number.
        const QString total = record.minutes.isEmpty()
                                  ? QStringLiteral("no time yet")
                                  : minutes::forPeople(minutes::read(record.minutes)) + QStringLiteral(" min");
        QString text = record.name + QStringLiteral(" — record ") + record.id + QStringLiteral(", ") + total;
        if (!record.metadata.isEmpty())
            text += QStringLiteral(", ") + record.metadata.left(60);
        // The text is for the user; the id travels as item data, which is what the booking reads
        // back.
        records_->addItem(text, record.id);
    }
    // With records 7 and 9 offered and 9 chosen before, index 1 is set again. If 9 is gone,
    // findData gives -1 and the first record stays current.
    if (const int kept = records_->findData(before); kept >= 0)
        records_->setCurrentIndex(kept);
    records_->setEnabled(!offered.empty());
    // With no ledger, no selection, an update on its way or one that has its record, nothing is
    // offered and booking is off.
    book_->setEnabled(!offered.empty());
}

void OutboxPanel::bookToChosen()
{
    const std::optional<ShotUpdate> update = outbox_.update(selectedKey());
    const QString recordId = records_->currentData().toString();
    // The ledger may be null, and an empty list of records gives an empty id; either ends the
    // booking here.
    if (!update || !ledger_ || recordId.isEmpty())
        return;
    // Copied for the task, which may run after the selection and the offered records have changed.
    const QString shootId = update->shootId;
    const QString folder = update->shotName;
    operations_.enqueue(this, [this, shootId, folder, recordId]() -> QCoro::Task<> {
        // The ledger can still refuse when the task runs, because the choice was made from records
        // read earlier; the user is then told to read them again.
        if (!ledger_->choose(shootId, folder, recordId))
            Dialogs::inform(this, QStringLiteral("The time of ") + folder + QStringLiteral(" was not booked"),
                            QStringLiteral("The record is no longer one of the shots of this name. Select the "
                                           "shoot to read its shots again, then choose."));
        co_return;
    });
}

QString OutboxPanel::selectedKey() const
{
    // Single selection of whole rows gives at most one row. An empty key stands for no selection.
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : model_->keyAt(rows.first().row());
}
