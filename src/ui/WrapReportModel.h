#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "wrap/ReportTable.h"

// The wrap report's rows as a table, their cells made off the main thread
// (wrap::tableRows). Flags are in red, a folder without a shot in italics;
// the columns have fixed widths, so a long description or list of flags is
// read in full on hover.
class WrapReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A new report: the view reads it all once.
    void show(std::vector<wrap::TableRow> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<wrap::TableRow> rows_;
};
