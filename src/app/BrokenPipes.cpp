/*
 * Sets the whole process's SIGPIPE action to ignore with one sigaction call.
 */
#include "app/BrokenPipes.h"

#include <csignal>

namespace tamsel {

void ignoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace tamsel
