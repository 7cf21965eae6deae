#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QString>

struct ShotListState;

// The shot list as a table: a mark for the shot the sync is on, then name,
// status, minutes booked, captures and description. It reads the
// controller's ShotListState and owns none of it.
class ShotListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { markColumn, nameColumn, statusColumn, minutesColumn, capturesColumn, descriptionColumn, kColumns };
    // The shot's name in every column, for "Shoot This Next".
    static constexpr int kNameRole = Qt::UserRole + 1;
    // The shot's record id in every column.
    static constexpr int kRecordIdRole = Qt::UserRole + 2;

    explicit ShotListModel(const ShotListState& list, QObject* parent = nullptr);

    // The list changed: rows added or gone reset the model, otherwise only
    // the cells are said to have changed.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString text(int row, int column) const;
    // Why the shot cannot be shot as it is; empty when it can.
    QString warning(int row) const;

    const ShotListState& list_;
    int rows_ = 0;
    QSet<QString> shared_;  // name keys of more than one shot
};
