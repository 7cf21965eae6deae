/*
 * Applies two process-wide settings one after the other; a step that fails is only logged, and the
 * start goes on with the next.
 */
#include "app/CoreDumps.h"

#include <sys/resource.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "core/Log.h"

namespace tamsel {

void disableCoreDumps()
{
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        logLine("Core files could not be switched off");
#if defined(__linux__)
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        logLine("The process could not be made undumpable");
#endif
}

}  // namespace tamsel
