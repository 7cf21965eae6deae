// Writing a closed shot's time, and "Complete" for a shot without status.
#include "backoffice/BackOffice.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/MainController.h"
#include "core/Preferences.h"

QCoro::Task<> MainController::sendShotUpdate()
{
    // The shot's values as the close left them; the App ID read below may
    // wait on the credential store.
    const QString shotID = state.shotID;
    const QString token = state.token;
    const QString applicationId = Preferences::clientID();

    QMap<QString, QString> fields;
    if (state.shotStatus.isEmpty())
        fields.insert(QStringLiteral("field_486"), QStringLiteral("Complete"));
    const bool knownB = BackOffice::isKnownApplication(services.installation.knownApplicationB, applicationId);
    fields.insert(knownB ? QStringLiteral("field_1000") : QStringLiteral("field_1105"), state.shotTime);

    const CredentialStore::ReadResult restApiKey = co_await Preferences::appID();
    if (restApiKey.failed()) {
        tamsel::logLine(QStringLiteral("There was a problem upating shot: the App ID could not be read from the "
                                       "credential store (") +
                        restApiKey.error + QStringLiteral(")"));
        co_return;
    }
    services.backOffice->send(services.backOffice->shotUpdateRequest(
                                  applicationId, restApiKey.value.value_or(QString()), token, shotID, fields),
                              this, &MainController::shotUpdateResponse);
}

void MainController::shotUpdateResponse(const BackOfficeReply& reply)
{
    tamsel::logLine(reply.ok() ? "Shot status updated" : "There was a problem upating shot");
}
