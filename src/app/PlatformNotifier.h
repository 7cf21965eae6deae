#pragma once

#include <memory>

class ShotNotifier;
class StatusItem;

// The notifier this platform posts the shot list's notifications through:
// on macOS the status item (without one, the text goes to the log),
// elsewhere the freedesktop notification service.
std::unique_ptr<ShotNotifier> makeShotNotifier(StatusItem* statusItem);
