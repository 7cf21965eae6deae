/*
 * Logs a user in and out of the back office and fills the shoot table from its replies. login()
 * checks the input, sends the request and passes the reply to loginResponse(), which updates who_,
 * the outbox and the window; if a session is then active, requestShoots() fetches the list and
 * shootsResponse() turns it into rows. logout() goes the other way: it lets a running sync finish
 * under the session before it empties the rows and the selection and forgets the user. The
 * coroutines suspend at each request, so the window can change between their steps.
 */
#include "flows/SessionFlow.h"

#include "backoffice/ApplicationCheck.h"
#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/MainView.h"
#include "core/Preferences.h"
#include "core/PrefsNotifier.h"
#include "flows/ProcessValues.h"
#include "flows/Services.h"
#include "ledger/Delivery.h"

namespace {
// These keys have to match the literals in placeholderRow(): a row is a plain map, and a key
// spelled differently would read as an empty string.
const QString kShootName = QStringLiteral("shootName");
const QString kShootIdentifier = QStringLiteral("shootIdentifier");

// Copies a known application's REST API key from the credential store into
// the App ID. The key is a secret: only the failure's reason is logged.
QCoro::Task<> provisionRestApiKey(KnownApplication known)
{
    // A key that cannot be read or saved ends only this step with a log line; the login that
    // awaits it goes on.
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

// The view and the services are kept by reference and must outlive this object, while the
// callbacks in asks are moved in and owned.
SessionFlow::SessionFlow(MainView& view, const Services& services, Asks asks, QObject* parent)
    : QObject(parent), view_(view), services_(services), asks_(std::move(asks))
{
}

// Sets the session directly: no request is sent, the outbox is not told and loggedIn() is not
// emitted.
void SessionFlow::begin(BackOfficeUser user, QString applicationId, QString token)
{
    who_.begin(std::move(user), std::move(applicationId), std::move(token));
}

// The first matching row wins. A placeholder row has an empty identifier, so an empty shootId
// finds it and gives its name instead of falling through.
QString SessionFlow::shootName(const QString& shootId) const
{
    for (const ShootRow& row : shoots_)
        if (row.value(kShootIdentifier) == shootId)
            return row.value(kShootName);
    return shootId;
}

// Gives -1 when no row matches. An empty shootId matches the first row without an identifier, so
// callers should not take a row number as proof of a selection.
int SessionFlow::rowOfShoot(const QString& shootId) const
{
    for (int row = 0; row < shoots_.size(); ++row)
        if (shoots_[row].value(kShootIdentifier) == shootId)
            return row;
    return -1;
}

QCoro::Task<> SessionFlow::login(QString email, QString password)
{
    if (email.isEmpty() || password.isEmpty()) {
        view_.inform(QStringLiteral("Empty Field"), QStringLiteral("Please enter BOTH email address and password"));
        co_return;
    }
    // Read once and handed on to loginResponse(), so the reply is judged under the ID the request
    // was made with even if the preferences change during an await.
    const QString applicationId = Preferences::clientID();
    if (applicationId.isEmpty()) {
        view_.inform(QStringLiteral("Setup Not Complete"),
                     QStringLiteral("Please complete setup in Tamsel -> Preferences. We need your Client "
                                    "ID before logging in."));
        co_return;
    }

    // The keyring and the back office may each take a while to answer.
    view_.setHelloLabel(QStringLiteral("Logging in…"));
    if (BackOffice::isKnownApplication(services_.installation.knownApplicationA, applicationId))
        co_await provisionRestApiKey(services_.installation.knownApplicationA);
    else if (BackOffice::isKnownApplication(services_.installation.knownApplicationB, applicationId))
        co_await provisionRestApiKey(services_.installation.knownApplicationB);

    const BackOfficeRequest request = services_.backOffice->sessionRequest(applicationId, email, password);
    const BackOfficeReply reply = co_await services_.backOffice->fetch(request);
    if (!reply.ok()) {
        tamsel::logLine(QStringLiteral("Login failed: ") + reply.error);
        QString why;
        // A timeout, a request never sent and an unreachable back office each get their own
        // message. The timeout is divided by 1000 and shown with up to four digits: a count of
        // 30000 reads "30 s", 2500 reads "2.5 s".
        if (reply.timedOutAfter.count() > 0) {
            const QString late = QStringLiteral("The back office did not answer in ") +
                                 QString::number(static_cast<double>(reply.timedOutAfter.count()) / 1000.0, 'g', 4) +
                                 QStringLiteral(" s");
            view_.setHelloLabel(late);
            why = late + QStringLiteral(". Please check the connection and try again.");
        } else if (!reply.sent) {
            view_.setHelloLabel(QStringLiteral("Login failed"));
            why = QStringLiteral("The login was not sent: ") + reply.error + QStringLiteral(".");
        } else {
            view_.setHelloLabel(QStringLiteral("Login failed"));
            why = QStringLiteral("The back office could not be reached (") + reply.error +
                  QStringLiteral("). Please check the connection and try again.");
        }
        view_.inform(QStringLiteral("Login failed"), why);
        co_return;
    }
    loginResponse(reply, applicationId);
    // loginResponse() returns nothing, so the session itself tells whether the login worked; the
    // list is requested only then.
    if (who_.active()) {
        const QString token = who_.token();
        co_await requestShoots(token);
    }
}

void SessionFlow::loginResponse(const BackOfficeReply& reply, const QString& applicationId)
{
    // login() has already handled a failed reply, but this method is public, and the value below
    // may be dereferenced only when the reply is ok.
    if (!reply.ok())
        return;
    const backoffice::LoginReading reading = backoffice::readLogin(*reply.value);
    who_.loggedIn(reading, applicationId);
    // The updates this user booked under this application go out now;
    // anyone else's keep waiting.
    if (services_.outbox)
        services_.outbox->setSession(who_.forOutbox());
    // Directly connected slots run right here, with the session and the outbox already set but the
    // login fields still showing and the old rows still in the table.
    if (who_.active())
        Q_EMIT loggedIn();
    tamsel::logLine(reading.userDescription);

    if (!who_.active()) {
        // Only a back office that knows the application can judge the password.
        if (backoffice::isUnknownApplication(reply.status, *reply.value))
            view_.setHelloLabel(QStringLiteral("The back office does not know the Client ID ") + applicationId +
                                QStringLiteral(": check it in Tamsel -> Preferences"));
        else
            view_.setHelloLabel(QStringLiteral("Sorry, your login is incorrect"));
        return;
    }

    view_.setControlVisible(MainView::Control::shootTable, true);
    view_.setControlVisible(MainView::Control::emailAddress, false);
    view_.setControlVisible(MainView::Control::tmPassword, false);
    view_.setControlVisible(MainView::Control::loginButton, false);
    view_.setControlVisible(MainView::Control::logoutButton, true);

    // The address comes from the window's field, not from the reply. A failure to store it is
    // logged and the login stands.
    const QString failure = Preferences::setEmailAddress(view_.emailAddressText());
    if (!failure.isEmpty())
        tamsel::logLine(QStringLiteral("The e-mail address was not stored: ") + failure);
    PrefsNotifier::post();

    view_.setHelloLabel(QStringLiteral("Hello ") + who_.email() + QStringLiteral("!"));

    // Leaves one empty row, which shootsResponse() fills with the shoot at position 0, and drops
    // rows from an earlier list.
    shoots_ = {placeholderRow()};
    view_.reloadTable();
}

QCoro::Task<> SessionFlow::logout()
{
    view_.setControlVisible(MainView::Control::logoutButton, false);
    view_.setPasswordText(QString());
    view_.setEmailAddressText(QString());
    view_.setControlVisible(MainView::Control::tmPassword, true);
    view_.setControlVisible(MainView::Control::emailAddress, true);
    view_.setControlVisible(MainView::Control::loginButton, true);
    // A logout ends a running sync as a stop does. Without one there is
    // nothing to close: the stop closed the last shot, and the records read
    // under this login must not book anything under the next one.
    const bool wasSyncing = asks_.syncing();
    if (wasSyncing)
        co_await asks_.finalPass();
    // Emptied after the final pass, which would otherwise leave "Syncing
    // folder ..." on a logged-out window.
    view_.setHelloLabel(QString());
    if (wasSyncing)
        co_await asks_.endAfterFinalPass();
    shoots_ = {placeholderRow()};
    selected_ = QString();
    // Called after selected_ is emptied, so that a receiver that looks up the selection finds
    // none.
    asks_.shootChanged();
    view_.reloadTable();

    // The final pass has booked under the session; now it is forgotten,
    // here and in the outbox, whose updates wait for their owner's login.
    who_.clear();
    if (services_.outbox)
        services_.outbox->endSession();
    // Emitted last: slots find the session cleared, the selection empty and the table reset.
    Q_EMIT loggedOut();
}

QCoro::Task<> SessionFlow::requestShoots(QString token)
{
    const QString applicationId = Preferences::clientID();
    // Only the first known application gets the alternative view; the second one and all others
    // use the normal one.
    const bool alternativeView =
        BackOffice::isKnownApplication(services_.installation.knownApplicationA, applicationId);
    const BackOfficeRequest request = services_.backOffice->shootListRequest(applicationId, token, alternativeView);
    // Stored before the fetch, so the address is there even when the list could not be read.
    shootListURL_ = request.url;
    const BackOfficeReply reply = co_await services_.backOffice->fetch(request);
    shootsResponse(reply);
}

void SessionFlow::shootsResponse(const BackOfficeReply& reply)
{
    // A failed reply leaves the rows as they are, which after a login means the single
    // placeholder.
    if (!reply.ok()) {
        tamsel::logLine("No results.");
        return;
    }
    for (const backoffice::ShootEntry& shoot : backoffice::readShoots(*reply.value)) {
        ShootRow* row = nullptr;
        // Position 0 overwrites the first row and the others are appended. Starting from one
        // placeholder, shoots at positions 0, 1 and 2 give three rows, with no blank one on top.
        if (shoot.position == 0) {
            if (shoots_.isEmpty())
                shoots_.append(placeholderRow());
            row = &shoots_.first();
            row->insert(kShootName, shoot.name);
            // The list starts out with a row that has no keys at all, so the identifier is added
            // here; one already present stays until the shoot brings its own.
            if (!row->contains(kShootIdentifier))
                row->insert(kShootIdentifier, QString());
        } else {
            shoots_.append({{kShootName, shoot.name}, {kShootIdentifier, QString()}});
            // The pointer is good for this round only, since the next append may move the rows in
            // memory.
            row = &shoots_.last();
        }
        // A shoot without an identifier is still listed by name; an appended row then keeps its
        // empty identifier.
        if (shoot.identifier)
            row->insert(kShootIdentifier, *shoot.identifier);
        view_.reloadTable();
    }
}
