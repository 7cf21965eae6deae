#include "flows/ProcessValues.h"

namespace process {
QString captureAppName;
QString lastCaptureDir;
QString finalSyncPass;
QString sessionUserEmail;
QString variantKeywordText;
QString variantDescriptionText;

void reset()
{
    captureAppName.clear();
    lastCaptureDir.clear();
    finalSyncPass.clear();
    sessionUserEmail.clear();
    variantKeywordText.clear();
    variantDescriptionText.clear();
}
}  // namespace process
