/*
 * Shows the controller's live shot list as table cells, working out each text when it is asked
 * for. The list can change before the model hears of it, so the model keeps its own row count, and
 * refresh() brings that count and the set of shared names up to date and tells the view. data()
 * checks a row against both the count and the list. Mark, minutes and tooltip depend on the same
 * facts: which shot is current, what waits to be sent, and whether a name is shared.
 */
#include "ui/ShotListModel.h"

#include <QSet>

#include "backoffice/ReplyReaders.h"
#include "flows/ShotListState.h"
#include "sync/Minutes.h"

namespace {
// Shown for a capture count that is not there, so that it differs from a count of 0.
const QString kNotKnown = QStringLiteral("—");
}

ShotListModel::ShotListModel(const ShotListState& list, QObject* parent) : QAbstractTableModel(parent), list_(list)
{
    rows_ = static_cast<int>(list_.shots.size());
}

void ShotListModel::refresh()
{
    // Names more than one shot has: their time waits for a chosen record.
    QSet<QString> seen;
    shared_.clear();
    for (const shots::ShotState& state : list_.shots) {
        const QString key = shots::nameKey(state.shot.name);
        // The second shot with a key puts it into shared_, so a name used once stays out. Keys are
        // compared rather than names, as for the current shot in text().
        if (seen.contains(key))
            shared_.insert(key);
        seen.insert(key);
    }
    const int rows = static_cast<int>(list_.shots.size());
    // A changed count resets the model, after which views read everything again. With an equal
    // count the selection can stay, even if the rows now hold other shots.
    if (rows != rows_) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
        return;
    }
    // An empty list has no last row to name, so nothing is emitted.
    if (rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, kColumns - 1));
}

int ShotListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int ShotListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(kColumns);
}

// Does not check the row itself: data() does that before calling.
QString ShotListModel::text(int row, int column) const
{
    const shots::ShotState& state = list_.shots[static_cast<std::size_t>(row)];
    const bool current = !list_.current.isEmpty() && shots::nameKey(list_.current) == shots::nameKey(state.shot.name);
    switch (column) {
    // The current shot's mark hides a warning, so a current shot with a shared name shows the
    // arrow and its tooltip tells of the sync.
    case markColumn: return current ? QStringLiteral("▶") : warning(row).isEmpty() ? QString() : QStringLiteral("⚠");
    case nameColumn: return shots::shownName(state.shot.name);
    case statusColumn:
        // A waiting update writes "Complete" to a shot without a status.
        if (state.waiting && state.shot.status.isEmpty())
            return ShotUpdate::kComplete + QStringLiteral(" (waiting)");
        return state.shot.status;
    case minutesColumn: {
        // The back office's total, with what waits to be added to it (an
        // earlier version's update carries a whole total instead).
        if (state.shot.minutes.isEmpty() && !state.waiting && !current)
            return {};
        // The back office's total read as the delivery reads it: one that is
        // no number is shown as it is, with nothing added to it.
        const std::optional<float> held = backoffice::readTotal(state.shot.minutes);
        // An older update's whole total replaces the back office's one, so an unreadable total
        // does not matter then.
        if (!held && !(state.waiting && state.waiting->legacy))
            return state.shot.minutes + QStringLiteral(" (not a number)");
        // With 12 held, 3 waiting and 1.5 running, the shot the sync is on shows 16.5 minutes,
        // marked as waiting. If the waiting update carries a whole total of 20, the 12 is dropped
        // and the result is 21.5.
        float total = held.value_or(0.0f);
        if (state.waiting)
            total = state.waiting->legacy ? minutes::read(state.waiting->minutes)
                                          : total + minutes::read(state.waiting->minutes);
        // The running time is no shot's while its folder's name is several shots'.
        const bool runsHere = current && !shared_.contains(shots::nameKey(state.shot.name));
        const float shown = total + (runsHere ? list_.running : 0.0f);
        return minutes::forPeople(shown) + (state.waiting ? QStringLiteral(" (waiting)") : QString());
    }
    case capturesColumn: return state.captures ? QString::number(*state.captures) : kNotKnown;
    case descriptionColumn: return state.shot.description;
    }
    return {};
}

QString ShotListModel::warning(int row) const
{
    const QString& name = list_.shots[static_cast<std::size_t>(row)].shot.name;
    // A name that no folder can have is reported before a shared one, so a shot with both problems
    // shows the first.
    const QString problem = shots::folderNameProblem(name);
    if (!problem.isEmpty())
        return QStringLiteral("No shot folder can have this name: ") + problem;
    if (shared_.contains(shots::nameKey(name)))
        return QStringLiteral(
            "Another shot of this shoot has the same name: both share one folder, and its time waits in the shot "
            "updates waiting until you choose the record");
    return {};
}

QVariant ShotListModel::data(const QModelIndex& index, int role) const
{
    // Between a change of the list and refresh(), rows_ may be larger than the list, and reading
    // by rows_ alone would run past its end.
    if (!index.isValid() || index.row() >= rows_ || index.row() >= static_cast<int>(list_.shots.size()))
        return {};
    const shots::ShotState& state = list_.shots[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return text(index.row(), index.column());
    case Qt::ToolTipRole:
        // The mark column alone has a tooltip, and an unmarked row has none.
        if (index.column() != markColumn || text(index.row(), markColumn).isEmpty())
            return {};
        return text(index.row(), markColumn) == QStringLiteral("▶") ? QStringLiteral("The sync is on this shot")
                                                                    : warning(index.row());
    // Name and record id are given for any column, so a caller can ask whichever cell of the
    // selected row it has.
    case kNameRole: return state.shot.name;
    case kRecordIdRole: return state.shot.recordId;
    }
    return {};
}

QVariant ShotListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case markColumn: return QStringLiteral("Now");
    case nameColumn: return QStringLiteral("Shot");
    case statusColumn: return QStringLiteral("Status");
    case minutesColumn: return QStringLiteral("Minutes");
    case capturesColumn: return QStringLiteral("Captures");
    case descriptionColumn: return QStringLiteral("Description");
    }
    return {};
}
