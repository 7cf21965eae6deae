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

private:
    StatusItem& item_;
};
