#pragma once

#include <QAbstractTableModel>
#include <memory>

#include "ui/TableChange.h"
#include "wrap/Timesheet.h"

// One table of the Timesheet window over a timesheet built elsewhere: its
// stretches, or its totals per shot with the whole shoot's last. A new
// timesheet comes with what changed from the one shown (see TableChange), so
// that at a tick the view hears of the running row and the totals only.
class TimesheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Part { rows, totals };
    enum RowColumn { shotColumn, fromUntilColumn, lengthColumn, stationColumn, userColumn, stateColumn };
    enum TotalColumn { totalShotColumn, entriesColumn, totalColumn, confirmedColumn, waitingColumn };

    explicit TimesheetModel(Part part, QObject* parent = nullptr);

    // The totals the table shows: per shot, then the whole shoot when it has any time.
    static std::vector<wrap::TimesheetTotal> shownTotals(const wrap::Timesheet& sheet);
    // What changed in this part from before to after (either may be none).
    static TableChange change(Part part, const wrap::Timesheet* before, const wrap::Timesheet* after);

    // Shows sheet (none: nothing), which differs from the one shown as change says.
    void show(std::shared_ptr<const wrap::Timesheet> sheet, const TableChange& change);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVariant rowData(const wrap::TimesheetRow& row, int column, int role) const;
    QVariant totalData(const wrap::TimesheetTotal& total, int column, int role) const;

    Part part_;
    std::shared_ptr<const wrap::Timesheet> sheet_;
};
