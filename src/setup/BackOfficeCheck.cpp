/*
 * Finds out whether the back office accepts the stored Client ID and App ID, and words the answer
 * with a fix for what is wrong. The coroutine gathers the address and both values, sends one read
 * under a time limit and hands the reply to the verdict, which works from its arguments alone. The
 * back office may repeat the App ID in its message, so it is masked there before the text is
 * shortened, and once more in the finished result.
 */
#include "backoffice/ApplicationCheck.h"
#include "backoffice/BackOffice.h"
#include "core/Preferences.h"
#include "setup/Checks.h"
#include "core/WithinTime.h"

namespace setup {
namespace {
constexpr qsizetype kMessageLimit = 200;

const QString kUnreachableFix = QStringLiteral(
    "Check this computer's network connection, and that backOfficeBaseURL in the installation file is the back "
    "office's address.");
const QString kNotBackOfficeFix =
    QStringLiteral("Check that backOfficeBaseURL in the installation file is the back office's address.");
const QString kClientIDFix =
    QStringLiteral("Check the Client ID in Tamsel → Preferences against the one e-mailed to you, and click Save.");
const QString kAppIDFix =
    QStringLiteral("Check the App ID in Tamsel → Preferences against the one e-mailed to you, and click Save.");

const QString kAppIDMask = QStringLiteral("(App ID)");

// " (401: Invalid API key)": what the back office said, kept short. Should
// it repeat the App ID, in whatever case, that is masked before the cut, so
// that no part of the key is left over.
QString statusAndMessage(int status, const QString& message, const QString& appID)
{
    // Line breaks and runs of spaces become single spaces, so the message fits into one sentence.
    QString said = message.simplified();
    // Replacing an empty text would put the mask between all the characters.
    if (!appID.isEmpty())
        said.replace(appID, kAppIDMask, Qt::CaseInsensitive);
    if (said.size() > kMessageLimit)
        said = said.left(kMessageLimit) + QStringLiteral("…");
    return QStringLiteral(" (") + QString::number(status) + (said.isEmpty() ? QString() : QStringLiteral(": ") + said) +
           QStringLiteral(")");
}
}  // namespace

// The tests go from no answer at all to a proper one, and later ones rely on earlier ones: reply
// is dereferenced only after the first, its JSON value only after ok(). The limit serves the
// wording; the waiting was done by the caller.
CheckResult backOfficeVerdict(const QString& baseURL, const QString& clientID, const QString& appID,
                              const std::optional<BackOfficeReply>& reply, std::chrono::milliseconds limit)
{
    if (!reply)
        return CheckResult::failed(
            baseURL + QStringLiteral(" did not answer within ") + secondsText(limit) + QStringLiteral("."),
            kUnreachableFix);
    if (reply->status == 0)
        return CheckResult::failed(
            baseURL + QStringLiteral(" cannot be reached: ") + reply->error + QStringLiteral("."), kUnreachableFix);
    // An error status with a JSON body gets past this test, since its message is needed below to
    // tell which of the two values is wrong.
    if (!reply->ok())
        return CheckResult::failed(baseURL + QStringLiteral(" answers with status ") + QString::number(reply->status) +
                                       QStringLiteral(", but not as the back office does (no JSON)."),
                                   kNotBackOfficeFix);

    const int status = reply->status;
    // A 2xx status alone does not pass: some other service at this address could answer with JSON
    // too, so the body must be a page of records.
    if (status >= 200 && status < 300 && backoffice::isRecordPage(*reply->value))
        return CheckResult::passed(baseURL + QStringLiteral(" accepts the Client ID and the App ID."));

    const QString message = backoffice::errorMessage(*reply->value);
    const QString said = statusAndMessage(status, message, appID);
    const bool aboutApplication = message.contains(QStringLiteral("application"), Qt::CaseInsensitive);
    const bool aboutKey = message.contains(QStringLiteral("key"), Qt::CaseInsensitive);
    // 401 and 403 blame the App ID whatever the message says, but for 400 the words decide.
    // "Invalid API key" names a key and no application, so it counts here; "Invalid application
    // key" goes on to the next test.
    if (status == 401 || status == 403 || (status == 400 && aboutKey && !aboutApplication))
        return CheckResult::failed(QStringLiteral("The back office refused the App ID for application ") + clientID +
                                       said + QStringLiteral("."),
                                   kAppIDFix);
    if (backoffice::isUnknownApplication(status, *reply->value))
        return CheckResult::failed(
            QStringLiteral("The back office does not know the application ") + clientID + said + QStringLiteral("."),
            kClientIDFix);
    // Takes what is left, such as a 500 with a JSON message or a 200 whose JSON is no page of
    // records.
    return CheckResult::failed(
        baseURL + QStringLiteral(" answers, but not as the back office does") + said + QStringLiteral("."),
        kNotBackOfficeFix);
}

// The environment is taken by value, so it lives in the coroutine's frame and stays valid across
// the awaits.
QCoro::Task<CheckResult> checkBackOffice(SetupEnvironment environment)
{
    const QString baseURL = environment.installation.backOfficeBaseURL;
    // Nothing is sent to an address that would carry the App ID in the clear.
    if (!Installation::isAcceptableBaseURL(baseURL))
        co_return CheckResult::failed(
            QStringLiteral("The back office address ") + baseURL +
                QStringLiteral(" does not use https (plain http is only for this computer's own addresses)."),
            QStringLiteral("Set backOfficeBaseURL in the installation file to the back office's https address."));

    const QString clientID = Preferences::clientID();
    auto reading = Preferences::appID();
    auto boundedRead = tamsel::withinTime(std::move(reading), environment.limits.credentialStore);
    const std::optional<CredentialStore::ReadResult> stored = co_await std::move(boundedRead);
    // A credential store that did not answer in time and one without an App ID both give empty
    // text here, and so a skipped check.
    const QString appID = stored ? stored->value.value_or(QString()) : QString();
    // Nothing was asked, so nothing failed. This return also makes sure that the App ID is not
    // empty when it is masked in the result at the end.
    if (clientID.isEmpty() || appID.isEmpty())
        co_return CheckResult::skipped(
            QStringLiteral("Not asked: the read needs both the Client ID and the App ID (see Settings and "
                           "Credential store)."));

    const BackOfficeRequest request = backoffice::applicationCheckRequest(baseURL, clientID, appID);
    auto fetching = environment.backOffice->fetch(request);
    auto boundedFetch = tamsel::withinTime(std::move(fetching), environment.limits.backOffice);
    const std::optional<BackOfficeReply> reply = co_await std::move(boundedFetch);
    CheckResult result = backOfficeVerdict(baseURL, clientID, appID, reply, environment.limits.backOffice);
    // Nothing else the row shows should hold the key either.
    result.found.replace(appID, kAppIDMask, Qt::CaseInsensitive);
    co_return result;
}

}  // namespace setup
