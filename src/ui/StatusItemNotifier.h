#pragma once

#include "sync/ShotNotifier.h"

class StatusItem;

// Posts the shot list's notifications through the status item, which hands
// them to the system's notification centre (macOS has no notification
// service on a bus).
class StatusItemNotifier : public ShotNotifier {
public:
    explicit StatusItemNotifier(StatusItem& item) : item_(item) {}

    void notify(const QString& title, const QString& subtitle, const QString& informativeText) override;
    // The status item hands a message to the notification centre at once.
    void notifyOnTheWayOut(const QString& title, const QString& subtitle, const QString& informativeText) override
    {
        notify(title, subtitle, informativeText);
    }

private:
    StatusItem& item_;
};
