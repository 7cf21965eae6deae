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

// The working state of the main window, with its initial values.
struct ViewState {
    QStringList shotNames;
    QStringList theShotNames;
    QStringList updatedshotNames;
    Preferences prefs;
    QList<ShootRow> data{ShootRow{}};
    QString knackURL;
    QString shotMetadata;
    QString shotStatus;
    QString captureDir;
    QString shotID;
    QString shotName;  // the name of the record shotID points to
    QString activeCaptureDir;
    QString shotKeywords;
    std::unique_ptr<QTimer> appTimer;  // present from the first sync start on
    int loopTimer = 0;
    int incrementTimer = 1;
    int timeCounter = 0;
    QString shootIDVal;
    QString shotTime;
};
