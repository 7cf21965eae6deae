// Operations whose subsystem is not built yet. Each one moves out of this file
// into its own subsystem's file when that subsystem lands.
#include "app/MainController.h"

void MainController::folderButtonClicked() {}
void MainController::shotFoldersResponse(const BackOfficeReply&) {}
void MainController::startMetadataSync() {}
void MainController::stopMetadataSync() {}
void MainController::syncTick() {}
void MainController::syncPass() {}
