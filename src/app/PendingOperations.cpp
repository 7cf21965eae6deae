// Operations whose subsystem is not built yet. Each one moves out of this file
// into its own subsystem's file when that subsystem lands.
#include "app/MainController.h"

void MainController::login() {}
void MainController::loginRequest(const QString&, const QString&) {}
void MainController::loginResponse(const BackOfficeReply&) {}
void MainController::logout() {}
void MainController::requestShoots(const QString&) {}
void MainController::shootsResponse(const BackOfficeReply&) {}
void MainController::requestShotDetails(const QString&) {}
void MainController::shotDetailsResponse(const BackOfficeReply&, const QString&) {}
void MainController::shotKeywordsResponse(const BackOfficeReply&, const QString&) {}
void MainController::sendShotUpdate() {}
void MainController::shotUpdateResponse(const BackOfficeReply&) {}
void MainController::folderButtonClicked() {}
void MainController::shotFoldersResponse(const BackOfficeReply&) {}
void MainController::pushShotMetadata(const QString&) {}
void MainController::startMetadataSync() {}
void MainController::stopMetadataSync() {}
void MainController::syncTick() {}
void MainController::syncPass() {}
void MainController::checkShotList() {}
void MainController::notifyShotChange(const QString&, const QString&) {}
void MainController::shotCounterButtonClicked() {}
