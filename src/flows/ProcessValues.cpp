#include "flows/ProcessValues.h"

namespace process {
QString captureAppName;
QString lastCaptureDir;
QString sessionUserEmail;

void reset()
{
    captureAppName.clear();
    lastCaptureDir.clear();
    sessionUserEmail.clear();
}
}  // namespace process
