/*
 * Presents a list of shoots that is held elsewhere and read through a reference, so reload must be
 * called after the list changes.
 */
#include "ui/ShootTableModel.h"

ShootTableModel::ShootTableModel(const QList<ShootRow>& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows)
{
}

void ShootTableModel::reload()
{
    // Nothing is copied: the empty reset only makes views ask again for counts and cells.
    beginResetModel();
    endResetModel();
}

int ShootTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ShootTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant ShootTableModel::data(const QModelIndex& index, int role) const
{
    // Checked against the live list, which may have shrunk since the view got its index.
    if (!index.isValid() || index.row() >= rows_.size() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return rows_[index.row()].value(kColumns[index.column()]);
}

QVariant ShootTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Shoot") : QStringLiteral("Record ID");
}
