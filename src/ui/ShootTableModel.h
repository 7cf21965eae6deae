#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include "flows/SessionFlow.h"

// The shoot table over the window's rows; each column's identifier names the
// ShootRow key that it shows.
class ShootTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ShootTableModel(const QList<ShootRow>& rows, QObject* parent = nullptr);

    static inline const QStringList kColumns{QStringLiteral("shootName"), QStringLiteral("shootIdentifier")};

    void reload();
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const QList<ShootRow>& rows_;
};
