/*
 * Serves the wrap report's finished text cells to a view as a flat, read-only table, replacing the
 * rows as a whole and choosing colour, font and tooltip by column.
 */
#include "ui/WrapReportModel.h"

#include <QColor>
#include <QFont>

void WrapReportModel::show(std::vector<wrap::TableRow> rows)
{
    // The rows are swapped between the two reset calls, so views drop their old indexes, and the
    // selection with them.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int WrapReportModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WrapReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : wrap::columnCount;
}

QVariant WrapReportModel::data(const QModelIndex& index, int role) const
{
    // Guards the unchecked access to rows_ below.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const wrap::TableRow& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    // value() gives an empty text when a row has fewer cells than columns.
    case Qt::DisplayRole: return row.cells.value(column);
    case Qt::ToolTipRole:
        if (column == wrap::descriptionColumn || column == wrap::flagsColumn || column == wrap::shotColumn)
            return row.cells.value(column);
        return {};
    case Qt::ForegroundRole:
        if (column == wrap::flagsColumn)
            return QColor(0xc0, 0x1c, 0x1c);
        return {};
    case Qt::FontRole:
        // Rows that are not shots stand out in italics.
        if (column == wrap::shotColumn && !row.isShot) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    default: return {};
    }
}

QVariant WrapReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= wrap::columnCount)
        return {};
    static const QStringList titles = wrap::headerCells();
    return titles.value(section);
}
