/*
 * Turns the outbox's updates into rows of ready-made text and keeps a view in step with the
 * smallest set of row signals that will do. A change in the outbox sets a flag and queues one
 * refresh. That refresh builds a fresh list, removes the rows that are gone, then walks both lists
 * together to insert or update the rest. Cells are answered from the stored texts, so painting
 * does not ask the outbox anything. If the order itself changed, the model is reset instead.
 */
#include "ui/OutboxTableModel.h"

#include <QSet>

#include "ledger/Delivery.h"
#include "sync/Minutes.h"

OutboxTableModel::OutboxTableModel(const Delivery& outbox, QObject* parent) : QAbstractTableModel(parent), outbox_(outbox)
{
    // The first refresh is called directly, not queued, so the rows are there as soon as the model
    // is built.
    connect(&outbox_, &Delivery::changed, this, &OutboxTableModel::refreshSoon);
    refresh();
}

QString OutboxTableModel::keyAt(int row) const
{
    // The range check makes a row of -1, as for no selection, give an empty key.
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].key : QString();
}

int OutboxTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent counts none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int OutboxTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant OutboxTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == kKeyRole)
        return row.key;
    // The columns have fixed widths: a long error is read in full on hover.
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == errorColumn))
        return row.texts[static_cast<std::size_t>(index.column())];
    return {};
}

QVariant OutboxTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The titles are found by position, so their order has to follow the Column enum: a column
    // moved there must move here too.
    static const std::array<QString, kColumnCount> titles = {
        QStringLiteral("Shot"),   QStringLiteral("Shoot"),    QStringLiteral("Minutes"),  QStringLiteral("Status"),
        QStringLiteral("Reason"), QStringLiteral("Next try"), QStringLiteral("Booked by")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return {};
    return titles[static_cast<std::size_t>(section)];
}

// A burst of changes costs one refresh: the first sets the flag and queues the call, and those
// that follow find the flag set and return.
void OutboxTableModel::refreshSoon()
{
    if (refreshDue_)
        return;
    refreshDue_ = true;
    QMetaObject::invokeMethod(this, &OutboxTableModel::refresh, Qt::QueuedConnection);
}

void OutboxTableModel::refresh()
{
    // Cleared before the outbox is read, so that a change announced from here on queues another
    // refresh and is not lost.
    refreshDue_ = false;
    std::vector<Row> fresh;
    QSet<QString> freshIds;
    // One time for the whole pass, so that two updates due at the same moment are both shown as
    // due or both as not.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const ShotUpdate& update : outbox_.updates()) {
        fresh.push_back(rowOf(update, now));
        freshIds.insert(update.key);
    }

    // Rows whose update is gone, a run at a time from the end.
    for (int last = rowCount() - 1; last >= 0;) {
        if (freshIds.contains(rows_[static_cast<std::size_t>(last)].key)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !freshIds.contains(rows_[static_cast<std::size_t>(first - 1)].key))
            --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    // An update keeps its place (a newer total keeps the time the first was
    // taken in), so the rows left are in the list's order: new ones go in
    // where they stand, and a row is told about only when its texts changed.
    QSet<QString> kept;
    for (const Row& row : rows_)
        kept.insert(row.key);
    // Rows before at already match the fresh ones before next. With A D left and fresh A X Y D, A
    // matches, then X and Y go in as rows 1 to 2, and D is met at row 3.
    std::size_t at = 0;
    for (std::size_t next = 0; next < fresh.size();) {
        if (at < rows_.size() && rows_[at].key == fresh[next].key) {
            if (rows_[at].texts != fresh[next].texts) {
                rows_[at].texts = fresh[next].texts;
                const int row = static_cast<int>(at);
                Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::DisplayRole});
            }
            ++at;
            ++next;
            continue;
        }
        // This key has a row, but not at this place, so the order differs. Inserting it would show
        // the update twice. replaceAll() emits refreshed() itself, hence the return.
        if (kept.contains(fresh[next].key)) {
            replaceAll(std::move(fresh));
            return;
        }
        std::size_t end = next;
        while (end < fresh.size() && !kept.contains(fresh[end].key))
            ++end;
        // Qt wants the last row of the range, not the one past it, and wants to be told before
        // rows_ grows.
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + (end - next)) - 1);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin() + static_cast<std::ptrdiff_t>(next),
                     fresh.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        at += end - next;
        next = end;
    }
    Q_EMIT refreshed();
}

void OutboxTableModel::replaceAll(std::vector<Row> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    Q_EMIT refreshed();
}

OutboxTableModel::Row OutboxTableModel::rowOf(const ShotUpdate& update, const QDateTime& now) const
{
    Row row;
    row.key = update.key;
    row.texts[shotColumn] = update.shotName.isEmpty() ? update.recordId : update.shotName;
    row.texts[shootColumn] = update.shootName.isEmpty() ? update.shootId : update.shootName;
    // The back office gets the exact text; a person reads minutes and seconds.
    // An earlier version's update carries a whole total, not what it adds.
    row.texts[totalColumn] = (update.legacy ? QStringLiteral("total ") : QStringLiteral("+")) +
                             minutes::forPeople(minutes::read(update.minutes));
    row.texts[statusColumn] = statusText(update);
    row.texts[errorColumn] = update.lastError;
    row.texts[nextTryColumn] = nextTryText(update, now);
    row.texts[bookedByColumn] =
        update.bookedBy.isEmpty() ? QStringLiteral("whoever logs in next") : update.bookedBy.email;
    return row;
}

QString OutboxTableModel::statusText(const ShotUpdate& update) const
{
    // The order of the checks decides: an update on its way says so whatever else is true of it,
    // and a missing record comes before a failure or a login.
    if (outbox_.isSending(update.key))
        return QStringLiteral("sending");
    if (update.recordId.isEmpty())
        return QStringLiteral("kept");
    if (update.state == ShotUpdate::State::failed)
        return QStringLiteral("held");
    return outbox_.waitsForLogin(update) ? QStringLiteral("waiting for a login") : QStringLiteral("waiting");
}

QString OutboxTableModel::nextTryText(const ShotUpdate& update, const QDateTime& now) const
{
    if (update.recordId.isEmpty())
        return QStringLiteral("once a read names it");
    // Tested before the login, as in statusText(), so a held update names Retry even when it would
    // wait for a login too.
    if (update.state == ShotUpdate::State::failed)
        return QStringLiteral("on Retry");
    if (outbox_.waitsForLogin(update))
        return QStringLiteral("after login");
    // No time set, or one already reached, means the next try is due. The comparison is in UTC;
    // the time is made local just for showing.
    if (!update.nextTry.isValid() || update.nextTry <= now)
        return QStringLiteral("now");
    return update.nextTry.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}
