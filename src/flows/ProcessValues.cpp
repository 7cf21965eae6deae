/*
 * Gives the process-wide texts their one definition; both start empty.
 */
#include "flows/ProcessValues.h"

namespace process {
QString captureAppName;
QString lastCaptureDir;

void reset()
{
    captureAppName.clear();
    lastCaptureDir.clear();
}
}  // namespace process
