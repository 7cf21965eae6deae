/*
 * Turns an immutable timesheet held by shared pointer into one of two flat tables, chosen once by
 * the part given at construction. The static comparison works from its arguments alone and can run
 * on a worker thread, while showing the result belongs to the model's own thread. The change
 * passed along must have been computed from the sheet on display to the new one, since row signals
 * are sent from it without checking. The whole-shoot total is not stored among the totals but
 * appended as a last row, and counting, comparing and reading cells must agree on that.
 */
#include "ui/TimesheetModel.h"

#include <array>

namespace {
// The digest stands for everything a row takes from its entry; the shot's
// name comes from the latest read.
bool sameRow(const wrap::TimesheetRow& a, const wrap::TimesheetRow& b)
{
    return a.source == b.source && a.shot == b.shot;
}

// Compares what the five totals columns display. The key is left out because rows are matched by
// it beforehand. A column showing another field needs that field here too, or its cells would go
// stale.
bool sameTotal(const wrap::TimesheetTotal& a, const wrap::TimesheetTotal& b)
{
    return a.shot == b.shot && a.entries == b.entries && a.periods == b.periods &&
           a.confirmedPeriods == b.confirmedPeriods && a.waitingPeriods == b.waitingPeriods;
}
}  // namespace

TimesheetModel::TimesheetModel(Part part, QObject* parent) : QAbstractTableModel(parent), part_(part) {}

// Gives the rows in the order the totals table numbers them: with three shots, rows 0 to 2 are
// theirs and row 3 is the whole shoot. A sheet without stretches gives no rows, as in rowCount.
std::vector<wrap::TimesheetTotal> TimesheetModel::shownTotals(const wrap::Timesheet& sheet)
{
    std::vector<wrap::TimesheetTotal> shown;
    if (sheet.rows.empty())
        return shown;
    shown.reserve(sheet.totals.size() + 1);
    shown = sheet.totals;
    shown.push_back(sheet.all);
    return shown;
}

TableChange TimesheetModel::change(Part part, const wrap::Timesheet* before, const wrap::Timesheet* after)
{
    // Stands in for a missing sheet, so a first sheet of two stretches compares as two rows
    // inserted at 0 and needs no reset.
    static const wrap::Timesheet none;
    const wrap::Timesheet& from = before ? *before : none;
    const wrap::Timesheet& to = after ? *after : none;
    if (part == Part::rows)
        return tableChange(
            from.rows, to.rows, [](const wrap::TimesheetRow& row) { return row.entryId; }, sameRow);
    // With distinct keys, a second shot turns the rows A, all into A, B, all: one row inserted at
    // 1, and row 2 repainted if the overall figures moved.
    return tableChange(
        shownTotals(from), shownTotals(to), [](const wrap::TimesheetTotal& total) { return total.key; }, sameTotal);
}

void TimesheetModel::show(std::shared_ptr<const wrap::Timesheet> sheet, const TableChange& change)
{
    if (change.reset) {
        beginResetModel();
        sheet_ = std::move(sheet);
        endResetModel();
        return;
    }
    // The sheet is swapped between begin and end, so that rowCount gives the old count before and
    // the new one after, as Qt requires of a model.
    if (change.inserted > 0) {
        beginInsertRows({}, change.at, change.at + change.inserted - 1);
        sheet_ = std::move(sheet);
        endInsertRows();
    } else if (change.removed > 0) {
        beginRemoveRows({}, change.at, change.at + change.removed - 1);
        sheet_ = std::move(sheet);
        endRemoveRows();
    } else {
        sheet_ = std::move(sheet);
    }
    // Sent last, because these runs are numbered in the new list and would point at wrong rows
    // before the insertion or removal.
    for (const auto& [first, last] : change.changed)
        Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

int TimesheetModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sheet_)
        return 0;
    if (part_ == Part::rows)
        return static_cast<int>(sheet_->rows.size());
    return sheet_->rows.empty() ? 0 : static_cast<int>(sheet_->totals.size()) + 1;
}

int TimesheetModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return part_ == Part::rows ? stateColumn + 1 : waitingColumn + 1;
}

QVariant TimesheetModel::data(const QModelIndex& index, int role) const
{
    // Without a sheet rowCount is 0, so this also guards the dereferences of sheet_ below.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (part_ == Part::rows)
        return rowData(sheet_->rows[row], index.column(), role);
    // The row just past the totals is the whole shoot's.
    return totalData(row < sheet_->totals.size() ? sheet_->totals[row] : sheet_->all, index.column(), role);
}

QVariant TimesheetModel::rowData(const wrap::TimesheetRow& row, int column, int role) const
{
    if (role == Qt::ToolTipRole) {
        // The columns have fixed widths: the folder and the reason are read on hover.
        if (column == shotColumn && row.folder != row.shot)
            return row.folder;
        if (column == stateColumn && !row.note.isEmpty())
            return row.note;
        return {};
    }
    switch (column) {
    case shotColumn: return row.shot;
    case fromUntilColumn: return row.from() + QStringLiteral("–") + row.until();
    case lengthColumn: return row.length();
    case stationColumn: return row.station;
    case userColumn: return row.user;
    case stateColumn: return row.state;
    }
    return {};
}

QVariant TimesheetModel::totalData(const wrap::TimesheetTotal& total, int column, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case totalShotColumn: return total.shot;
    case entriesColumn: return QString::number(total.entries);
    case totalColumn: return wrap::lengthText(total.periods);
    case confirmedColumn: return wrap::lengthText(total.confirmedPeriods);
    case waitingColumn: return wrap::lengthText(total.waitingPeriods);
    }
    return {};
}

QVariant TimesheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const std::array<QString, 6> rowTitles = {QStringLiteral("Shot"),   QStringLiteral("From–until"),
                                                     QStringLiteral("Length"), QStringLiteral("Station"),
                                                     QStringLiteral("User"),   QStringLiteral("State")};
    static const std::array<QString, 5> totalTitles = {
        QStringLiteral("Shot"), QStringLiteral("Entries"), QStringLiteral("Total"),
        QStringLiteral("Confirmed from this computer"), QStringLiteral("Not yet in the back office")};
    // The range is checked before the cast, which would turn a negative section into a huge index.
    // Each title array must stay as long as columnCount says for its part.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    const auto at = static_cast<std::size_t>(section);
    return part_ == Part::rows ? rowTitles[at] : totalTitles[at];
}
