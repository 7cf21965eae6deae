/*
 * Creates the process's single notifier on the first instance() call.
 */
#include "core/PrefsNotifier.h"

PrefsNotifier& PrefsNotifier::instance()
{
    static PrefsNotifier notifier;
    return notifier;
}
