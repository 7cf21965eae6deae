/*
 * The platform is chosen at build time; on macOS a null status item still gives the plain
 * ShotNotifier.
 */
#include "app/PlatformNotifier.h"

#include "sync/ShotNotifier.h"
#include "ui/StatusItemNotifier.h"

std::unique_ptr<ShotNotifier> makeShotNotifier(StatusItem* statusItem)
{
#ifdef Q_OS_MACOS
    if (statusItem)
        return std::make_unique<StatusItemNotifier>(*statusItem);
#else
    Q_UNUSED(statusItem);
#endif
    return std::make_unique<ShotNotifier>();
}
