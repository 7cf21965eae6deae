#include "flows/ProcessValues.h"

namespace process {
QString captureAppName;
QString lastCaptureDir;
QString finalSyncPass;
QString variantKeywordText;
QString variantDescriptionText;

void reset()
{
    captureAppName.clear();
    lastCaptureDir.clear();
    finalSyncPass.clear();
    variantKeywordText.clear();
    variantDescriptionText.clear();
}
}  // namespace process
