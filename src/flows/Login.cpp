// Login, logout and the shoot list.
#include "backoffice/ApplicationCheck.h"
#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/PrefsNotifier.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"
#include "outbox/Outbox.h"

namespace {
const QString kShootName = QStringLiteral("shootName");
const QString kShootIdentifier = QStringLiteral("shootIdentifier");

// Copies a known application's REST API key from the credential store into
// the App ID. The key is a secret: only the failure's reason is logged.
QCoro::Task<> provisionRestApiKey(KnownApplication known)
{
    const CredentialStore::ReadResult key = co_await CredentialStore::instance().read(known.credentialKey);
    if (!key.value) {
        tamsel::logLine(QStringLiteral("The REST API key of ") + known.credentialKey +
                        QStringLiteral(" could not be read from the credential store") +
                        (key.error.isEmpty() ? QString() : QStringLiteral(": ") + key.error));
        co_return;
    }
    const QString failure = co_await Preferences::setAppID(*key.value);
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The REST API key of ") + known.credentialKey +
                        QStringLiteral(" could not be saved: ") + failure);
}
}  // namespace

QCoro::Task<> MainController::loginRequest(QString email, QString password)
{
    if (email.isEmpty() || password.isEmpty()) {
        view.inform(QStringLiteral("Empty Field"), QStringLiteral("Please enter BOTH email address and password"));
        co_return;
    }
    const QString applicationId = Preferences::clientID();
    if (applicationId.isEmpty()) {
        view.inform(QStringLiteral("Setup Not Complete"),
                    QStringLiteral("Please complete setup in Tamsel -> Preferences. We need your Client "
                                   "ID before logging in."));
        co_return;
    }

    // The keyring and the back office may each take a while to answer.
    view.setHelloLabel(QStringLiteral("Logging in…"));
    if (BackOffice::isKnownApplication(services.installation.knownApplicationA, applicationId))
        co_await provisionRestApiKey(services.installation.knownApplicationA);
    else if (BackOffice::isKnownApplication(services.installation.knownApplicationB, applicationId))
        co_await provisionRestApiKey(services.installation.knownApplicationB);

    const BackOfficeRequest request = services.backOffice->sessionRequest(applicationId, email, password);
    const BackOfficeReply reply = co_await services.backOffice->fetch(request);
    if (!reply.ok()) {
        tamsel::logLine(QStringLiteral("Login failed: ") + reply.error);
        QString why;
        if (reply.timedOutAfter.count() > 0) {
            const QString late = QStringLiteral("The back office did not answer in ") +
                                 QString::number(static_cast<double>(reply.timedOutAfter.count()) / 1000.0, 'g', 4) +
                                 QStringLiteral(" s");
            view.setHelloLabel(late);
            why = late + QStringLiteral(". Please check the connection and try again.");
        } else if (!reply.sent) {
            view.setHelloLabel(QStringLiteral("Login failed"));
            why = QStringLiteral("The login was not sent: ") + reply.error + QStringLiteral(".");
        } else {
            view.setHelloLabel(QStringLiteral("Login failed"));
            why = QStringLiteral("The back office could not be reached (") + reply.error +
                  QStringLiteral("). Please check the connection and try again.");
        }
        view.inform(QStringLiteral("Login failed"), why);
        co_return;
    }
    loginResponse(reply, applicationId);
    if (session.active()) {
        const QString token = session.token();
        co_await requestShoots(token);
    }
}

void MainController::loginResponse(const BackOfficeReply& reply, const QString& applicationId)
{
    if (!reply.ok())
        return;
    const backoffice::LoginReading reading = backoffice::readLogin(*reply.value);
    session.loggedIn(reading, applicationId);
    // The updates this user booked under this application go out now;
    // anyone else's keep waiting.
    if (services.outbox)
        services.outbox->setSession(session.forOutbox());
    if (session.active())
        statusLine_.sessionRenewed();
    tamsel::logLine(reading.userDescription);

    if (!session.active()) {
        // Only a back office that knows the application can judge the password.
        if (backoffice::isUnknownApplication(reply.status, *reply.value))
            view.setHelloLabel(QStringLiteral("The back office does not know the Client ID ") + applicationId +
                               QStringLiteral(": check it in Tamsel -> Preferences"));
        else
            view.setHelloLabel(QStringLiteral("Sorry, your login is incorrect"));
        return;
    }

    view.setControlVisible(MainView::Control::shootTable, true);
    view.setControlVisible(MainView::Control::emailAddress, false);
    view.setControlVisible(MainView::Control::tmPassword, false);
    view.setControlVisible(MainView::Control::loginButton, false);
    view.setControlVisible(MainView::Control::logoutButton, true);

    const QString failure = Preferences::setEmailAddress(view.emailAddressText());
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The e-mail address was not stored: ") + failure);
    PrefsNotifier::post();

    view.setHelloLabel(QStringLiteral("Hello ") + session.email() + QStringLiteral("!"));

    state.data = {placeholderRow()};
    view.reloadTable();
}

QCoro::Task<> MainController::logout()
{
    view.setControlVisible(MainView::Control::logoutButton, false);
    view.setPasswordText(QString());
    view.setEmailAddressText(QString());
    view.setControlVisible(MainView::Control::tmPassword, true);
    view.setControlVisible(MainView::Control::emailAddress, true);
    view.setControlVisible(MainView::Control::loginButton, true);
    // A logout ends a running sync as a stop does. Without one there is
    // nothing to close: the stop closed the last shot, and the records read
    // under this login must not book anything under the next one.
    const bool wasSyncing = syncing();
    if (wasSyncing)
        co_await syncPass(true);
    // Emptied after the final pass, which would otherwise leave "Syncing
    // folder ..." on a logged-out window.
    view.setHelloLabel(QString());
    if (wasSyncing)
        co_await endSyncAfterFinalPass();
    state.data = {placeholderRow()};
    state.shootIDVal = QString();
    tellLedgerTheShoot();
    view.reloadTable();

    // The final pass has booked under the session; now it is forgotten,
    // here and in the outbox, whose updates wait for their owner's login.
    session.clear();
    if (services.outbox)
        services.outbox->endSession();
    statusLine_.showBackOfficeState();
}

QCoro::Task<> MainController::requestShoots(QString token)
{
    const QString applicationId = Preferences::clientID();
    const bool alternativeView = BackOffice::isKnownApplication(services.installation.knownApplicationA, applicationId);
    const BackOfficeRequest request = services.backOffice->shootListRequest(applicationId, token, alternativeView);
    state.knackURL = request.url;
    const BackOfficeReply reply = co_await services.backOffice->fetch(request);
    shootsResponse(reply);
}

void MainController::shootsResponse(const BackOfficeReply& reply)
{
    if (!reply.ok()) {
        tamsel::logLine("No results.");
        return;
    }
    for (const backoffice::ShootEntry& shoot : backoffice::readShoots(*reply.value)) {
        ShootRow* row = nullptr;
        if (shoot.position == 0) {
            if (state.data.isEmpty())
                state.data.append(placeholderRow());
            row = &state.data.first();
            row->insert(kShootName, shoot.name);
            if (!row->contains(kShootIdentifier))
                row->insert(kShootIdentifier, QString());
        } else {
            state.data.append({{kShootName, shoot.name}, {kShootIdentifier, QString()}});
            row = &state.data.last();
        }
        if (shoot.identifier)
            row->insert(kShootIdentifier, *shoot.identifier);
        view.reloadTable();
    }
}
