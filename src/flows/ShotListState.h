#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "shots/ShotStates.h"

// The window's shot list of the selected shoot: the shots as the latest read
// gave them, with what the sync has booked since, the captures in each
// shot's folder and the updates still waiting.
struct ShotListState {
    enum class Reading { none, reading, read, failed };
    Reading reading = Reading::none;
    QString shootId;
    std::vector<shots::ShotState> shots;  // record order
    // Where the shot folders are; empty when no parent is known (captures
    // are then not counted).
    QString parent;
    // The shot the sync is on and the minutes on its clock not booked yet.
    QString current;
    float running = 0;
    // The latest outcome (a read, "Shoot This Next", a scan), for the window.
    QString message;
    // When the shots above were read; invalid while no read of this shoot
    // has worked. A later read that failed leaves them, with its reason.
    QDateTime readAt;
    QString notNewer;

    // Shots of the shoot to work from: the latest good read, even while a
    // newer one is under way or has failed.
    bool usableFor(const QString& shoot) const { return readAt.isValid() && shootId == shoot; }

    // The row of the shot named so (names compared composed), or -1.
    int rowOf(const QString& name) const
    {
        const QString key = shots::nameKey(name);
        for (std::size_t i = 0; i < shots.size(); ++i)
            if (shots::nameKey(shots[i].shot.name) == key)
                return static_cast<int>(i);
        return -1;
    }
};
