#include "ui/OutboxPanel.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "outbox/Outbox.h"
#include "ui/WidgetAlerts.h"

namespace {
void name(QWidget* widget, const QString& outlet, const QString& accessibleName)
{
    widget->setObjectName(outlet);
    widget->setAccessibleName(accessibleName);
    widget->setAccessibleDescription(outlet);
}
}  // namespace

OutboxPanel::OutboxPanel(Outbox& outbox, OperationQueue& operations, QWidget* parent)
    : QDialog(parent),
      outbox_(outbox),
      operations_(operations),
      table_(new QTableWidget(0, columnCount, this)),
      retry_(new QPushButton(QStringLiteral("Retry"), this)),
      discard_(new QPushButton(QStringLiteral("Discard…"), this))
{
    setObjectName(QStringLiteral("outboxPanel"));
    setWindowTitle(QStringLiteral("Shot updates waiting"));
    name(table_, QStringLiteral("outboxTable"), QStringLiteral("Shot updates"));
    name(retry_, QStringLiteral("retryButton"), QStringLiteral("Retry"));
    name(discard_, QStringLiteral("discardButton"), QStringLiteral("Discard"));

    table_->setHorizontalHeaderLabels({QStringLiteral("Shot"), QStringLiteral("Total"), QStringLiteral("Status"),
                                       QStringLiteral("Last error"), QStringLiteral("Next try"),
                                       QStringLiteral("Booked by")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(errorColumn, QHeaderView::Stretch);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(retry_, QDialogButtonBox::ActionRole);
    buttons->addButton(discard_, QDialogButtonBox::DestructiveRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    connect(retry_, &QPushButton::clicked, this, &OutboxPanel::retrySelected);
    connect(discard_, &QPushButton::clicked, this, &OutboxPanel::discardSelected);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &OutboxPanel::selectionChanged);
    connect(&outbox_, &Outbox::changed, this, &OutboxPanel::reload);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(720, 260);
    reload();
}

void OutboxPanel::retrySelected()
{
    const QString recordId = selectedRecord();
    if (recordId.isEmpty())
        return;
    operations_.enqueue(this, [this, recordId]() -> QCoro::Task<> { co_await outbox_.retry(recordId); });
}

void OutboxPanel::discardSelected()
{
    const QString recordId = selectedRecord();
    if (recordId.isEmpty())
        return;
    operations_.enqueue(this, [this, recordId]() -> QCoro::Task<> {
        const std::optional<ShotUpdate> update = outbox_.find(recordId);
        if (!update)
            co_return;
        const QString message = QStringLiteral("Discard the update of ") + update->shotName + QStringLiteral("?");
        const QString informative = QStringLiteral("Its total of ") + update->minutes +
                                    QStringLiteral(" minutes will not be sent to the back office.");
        const QString action = QStringLiteral("Discard");
        const bool sure = co_await Dialogs::confirm(this, message, informative, action);
        if (!sure)
            co_return;
        const bool discarded = co_await outbox_.discard(recordId);
        if (!discarded) {
            const QString title =
                QStringLiteral("The update of ") + update->shotName + QStringLiteral(" is on its way");
            const QString text = QStringLiteral(
                "It cannot be discarded while the back office has it. If it is still listed once the answer "
                "has come, discard it then.");
            co_await Dialogs::alert(this, title, text);
        }
    });
}

void OutboxPanel::selectionChanged()
{
    const QString recordId = selectedRecord();
    // An update on its way waits for its answer before anything else is done to it.
    const bool actionable = !recordId.isEmpty() && !outbox_.isSending(recordId);
    retry_->setEnabled(actionable);
    discard_->setEnabled(actionable);
}

void OutboxPanel::reload()
{
    const QString selected = selectedRecord();
    table_->clearSelection();
    const QList<ShotUpdate> updates = outbox_.updates();
    table_->setRowCount(static_cast<int>(updates.size()));
    for (int row = 0; row < updates.size(); ++row) {
        const ShotUpdate& update = updates[row];
        const QString bookedBy =
            update.bookedBy.isEmpty() ? QStringLiteral("whoever logs in next") : update.bookedBy.email;
        const QString texts[columnCount] = {update.shotName.isEmpty() ? update.recordId : update.shotName,
                                            update.minutes,
                                            statusText(update),
                                            update.lastError,
                                            nextTryText(update),
                                            bookedBy};
        for (int column = 0; column < columnCount; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setData(Qt::UserRole, update.recordId);
            table_->setItem(row, column, item);
        }
        if (update.recordId == selected)
            table_->selectRow(row);
    }
    selectionChanged();
}

QString OutboxPanel::selectedRecord() const
{
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    return items.isEmpty() ? QString() : items.first()->data(Qt::UserRole).toString();
}

QString OutboxPanel::statusText(const ShotUpdate& update) const
{
    if (outbox_.isSending(update.recordId))
        return QStringLiteral("sending");
    if (update.state == ShotUpdate::State::failed)
        return QStringLiteral("refused");
    return outbox_.waitsForLogin(update) ? QStringLiteral("waiting for a login") : QStringLiteral("waiting");
}

QString OutboxPanel::nextTryText(const ShotUpdate& update) const
{
    if (update.state == ShotUpdate::State::failed)
        return QStringLiteral("on Retry");
    if (outbox_.waitsForLogin(update))
        return QStringLiteral("after login");
    if (!update.nextTry.isValid() || update.nextTry <= QDateTime::currentDateTimeUtc())
        return QStringLiteral("now");
    return update.nextTry.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}
