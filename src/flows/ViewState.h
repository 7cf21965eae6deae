#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "core/Preferences.h"

// One row of the shoot table: "shootName" and "shootIdentifier".
using ShootRow = QMap<QString, QString>;

inline ShootRow placeholderRow()
{
    return {{QStringLiteral("shootName"), QString()}, {QStringLiteral("shootIdentifier"), QString()}};
}

// The working state of the main window, with its initial values. The shot
// being booked and the shoot's records belong to the controller's ledger.
struct ViewState {
    Preferences prefs;
    QList<ShootRow> data{ShootRow{}};
    QString knackURL;
    std::unique_ptr<QTimer> appTimer;  // present from the first sync start on
    bool syncRunning = false;          // from a start to the end of its stop
    // The refresh gate, in timer firings.
    int loopTimer = 0;
    int incrementTimer = 1;
    QString shootIDVal;
    // The parent each shoot's shot folders were last created in.
    QMap<QString, QString> shotFoldersParent;
    // Each shoot's shot names as of its previous check.
    QMap<QString, QStringList> updatedshotNames;
};
