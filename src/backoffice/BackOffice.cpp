/*
 * Builds the back office's HTTP requests and sends them. The request builders do no network work:
 * they fill in address, headers and body, and put a reason into invalid when a value cannot be
 * sent. fetch turns such a reason into a failed reply; otherwise it waits for limiter_, takes a
 * manager from managers_, bounds the transfer in time and size and passes the finished reply to
 * readReply. Network trouble thus arrives as a BackOfficeReply with an error. The client may be
 * destroyed during a wait, so fetch tests self before it uses members again.
 */
#include "backoffice/BackOffice.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "backoffice/Json.h"
#include "core/Log.h"

namespace {
const QString kSessionPath = QStringLiteral("/v1/applications/%1/session");
const QString kShootListPathA = QStringLiteral("/v1/pages/scene_782/views/view_1381/records?rows_per_page=1000");
const QString kShootListPath = QStringLiteral("/v1/pages/scene_20/views/view_921/records?&rows_per_page=1000");
// %1 takes the shoot id unescaped, which is why shotRecordsRequest runs the id through
// unsafeUrlValue.
const QString kShotRecordsPath =
    QStringLiteral("/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=%1&rows_per_page=1000");
const QString kShotUpdatePath = QStringLiteral("/v1/objects/object_15/records/");
// 67,108,864 bytes.
constexpr qint64 kDecompressedLimit = 64 * 1024 * 1024;

// toUtf8() of a null text is a null array, which Qt treats as "no header";
// an empty header must still be sent.
QByteArray headerValue(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;
}

// Gives the first problem found, or an empty text. A line break inside a value would end the
// header early and start another. The message names the header but not its value, which may be a
// token or a key.
QString unsafeHeaders(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    for (const auto& [name, value] : headers) {
        if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
            return QStringLiteral("header ") + QString::fromLatin1(name) +
                   QStringLiteral(" holds a line break or NUL; request not sent");
    }
    return {};
}

// An empty value passes, as isUrlSafe finds nothing to object to; the requests for a single shot
// therefore test for an empty id themselves.
QString unsafeUrlValue(const char* what, const QString& value)
{
    return BackOffice::isUrlSafe(value)
               ? QString()
               : QStringLiteral("%1 holds characters that cannot stand in a URL; request not sent")
                     .arg(QLatin1String(what));
}

// An earlier reason is kept, so the first problem found is the one reported.
void checkHeaders(BackOfficeRequest& request)
{
    if (request.invalid.isEmpty())
        request.invalid = unsafeHeaders(request.headers);
}

// An address as scheme, host and port only: the rest of it may carry
// anything, so it never reaches the log or the window.
QString origin(const QUrl& url)
{
    // Built from nothing rather than by removing parts, so user name, password, path, query and
    // fragment cannot slip through. A port of -1, meaning none was given, does not show in the
    // text.
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin.toString();
}

// Where a redirect pointed.
QString redirectOrigin(const QNetworkReply& reply)
{
    // A relative target is resolved against the reply's own address, so "/login" reports the host
    // that answered. A missing target gives an invalid URL and ends in the fallback text.
    const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const QUrl target = reply.url().resolved(location);
    if (!location.isValid() || !target.isValid() || target.host().isEmpty())
        return QStringLiteral("an unusable address");
    return origin(target);
}

// At most four significant digits without trailing zeros: 1500 ms gives "1.5 s" and 30000 ms gives
// "30 s".
QString secondsText(std::chrono::milliseconds limit)
{
    return QString::number(static_cast<double>(limit.count()) / 1000.0, 'g', 4) + QStringLiteral(" s");
}
}  // namespace

// Names are compared without regard to case, and the first match wins. An absent header and an
// empty one both give an empty array; hasHeader tells them apart.
QByteArray BackOfficeRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool BackOfficeRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

BackOffice::BackOffice(Installation installation, QObject* parent)
    : QObject(parent), installation_(std::move(installation))
{
}

BackOffice::~BackOffice() = default;

// A known application without an id matches nothing, not even an empty applicationId.
bool BackOffice::isKnownApplication(const KnownApplication& known, const QString& applicationId)
{
    return !known.applicationId.isEmpty() && applicationId == known.applicationId;
}

// Accepts just the characters that stand in a URL without escaping: "a1-b" passes, while "a/b",
// "a%20b" and letters with accents do not. Ids are put into paths as they are, so a slash or
// question mark would change which address is asked.
bool BackOffice::isUrlSafe(const QString& value)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool unreserved = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '.' || u == '_' || u == '~';
        if (!unreserved)
            return false;
    }
    return true;
}

QList<QPair<QByteArray, QByteArray>> BackOffice::viewHeaders(const QString& applicationId, const QString& token)
{
    return {
        {kApplicationIdHeader, headerValue(applicationId)},
        {kAuthorizationHeader, headerValue(token)},
        {kAcceptHeader, QByteArrayLiteral("application/json")},
    };
}

// Sets no headers: the application id is in the path and the login in the JSON body, for which
// fetch adds the Content-Type.
BackOfficeRequest BackOffice::sessionRequest(const QString& applicationId, const QString& email,
                                             const QString& password) const
{
    BackOfficeRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = installation_.backOfficeBaseURL + kSessionPath.arg(applicationId);
    request.parameters = nlohmann::json{{"email", email.toStdString()}, {"password", password.toStdString()}};
    request.invalid = unsafeUrlValue("the application id", applicationId);
    return request;
}

BackOfficeRequest BackOffice::shootListRequest(const QString& applicationId, const QString& token,
                                               bool alternativeView) const
{
    BackOfficeRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = installation_.backOfficeBaseURL + (alternativeView ? kShootListPathA : kShootListPath);
    request.headers = viewHeaders(applicationId, token);
    checkHeaders(request);
    return request;
}

BackOfficeRequest BackOffice::shotRecordsRequest(const QString& applicationId, const QString& token,
                                                 const QString& shootId, int page) const
{
    BackOfficeRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = installation_.backOfficeBaseURL + kShotRecordsPath.arg(shootId);
    // Page 1 and anything below it use the plain address; page 3 appends "&page=3".
    if (page > 1)
        request.url += QStringLiteral("&page=") + QString::number(page);
    request.headers = viewHeaders(applicationId, token);
    // Set before checkHeaders, which leaves an existing reason alone; the other way round this
    // line would wipe out a header problem.
    request.invalid = unsafeUrlValue("the shoot id", shootId);
    checkHeaders(request);
    return request;
}

// Authorised by the REST API key alone, with no session token. The address is put together even
// for an unusable id, and invalid then keeps fetch from using it.
BackOfficeRequest BackOffice::shotRecordRequest(const QString& applicationId, const QString& restApiKey,
                                                const QString& shotId) const
{
    BackOfficeRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = installation_.backOfficeBaseURL + kShotUpdatePath + shotId;
    request.headers = {
        {kApplicationIdHeader, headerValue(applicationId)},
        {kRestApiKeyHeader, headerValue(restApiKey)},
        {kAcceptHeader, QByteArrayLiteral("application/json")},
    };
    request.invalid = shotId.isEmpty() ? QStringLiteral("no shot record id; request not sent")
                                       : unsafeUrlValue("the shot id", shotId);
    checkHeaders(request);
    return request;
}

BackOfficeRequest BackOffice::shotUpdateRequest(const QString& applicationId, const QString& restApiKey,
                                                const QString& token, const QString& shotId,
                                                const QMap<QString, QString>& fields) const
{
    BackOfficeRequest request;
    request.method = QByteArrayLiteral("PUT");
    request.url = installation_.backOfficeBaseURL + kShotUpdatePath + shotId;
    request.headers = viewHeaders(applicationId, token);
    request.headers.append({kRestApiKeyHeader, headerValue(restApiKey)});
    // Starts as an object so that an empty map sends {} and not null. Values go out as JSON
    // strings, numbers too: 42 is sent as "42".
    nlohmann::json body = nlohmann::json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        body[it.key().toStdString()] = it.value().toStdString();
    request.parameters = std::move(body);
    // Without an id the PUT would go to the object's record list.
    request.invalid = shotId.isEmpty() ? QStringLiteral("no shot record id; request not sent")
                                       : unsafeUrlValue("the shot id", shotId);
    checkHeaders(request);
    return request;
}

// The callback is bound to context, or to this client when context is null; if that object is
// destroyed before the reply comes, the handler is not called.
void BackOffice::send(const BackOfficeRequest& request, QObject* context, Handler handler)
{
    QCoro::connect(fetch(request), context ? context : this,
                   [handler = std::move(handler)](const BackOfficeReply& reply) { handler(reply); });
}

// Takes the request by value, because the coroutine still needs it after a wait, when the caller's
// own may be gone.
QCoro::Task<BackOfficeReply> BackOffice::fetch(BackOfficeRequest request)
{
    // The count, the pool and the limiter belong to this object, which may be
    // gone by the time a wait ends.
    const QPointer<BackOffice> self(this);
    // Counted before any check, so refused requests and those waiting for the limiter are
    // included. Done lowers the count on each way out. It is declared after self and so destroyed
    // before it, which keeps its reference valid.
    ++inFlight_;
    struct Done {
        const QPointer<BackOffice>& office;
        ~Done()
        {
            if (office)
                --office->inFlight_;
        }
    } done{self};

    QString refusal = request.invalid;
    // StrictMode makes a malformed address invalid where the tolerant mode would repair it, so
    // what is checked is what was written.
    const QUrl url(request.url, QUrl::StrictMode);
    if (refusal.isEmpty() && (!url.isValid() || url.host().isEmpty() ||
                              (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))))
        refusal = QStringLiteral("unusable URL; request not sent");
    // Passwords, tokens and keys never travel in the clear to another computer.
    if (refusal.isEmpty() && !Installation::isAcceptableBaseURL(request.url))
        refusal = QStringLiteral("the back office address ") + origin(url) +
                  QStringLiteral(" does not use https (plain http is only for this computer's own addresses); "
                                 "request not sent");
    if (!refusal.isEmpty()) {
        // Failures arrive as replies do: after the caller has gone on.
        QTimer later;
        later.setSingleShot(true);
        later.start(0);
        co_await later;
        BackOfficeReply refused = BackOfficeReply::failure(refusal);
        // Tells this failure from one where the request may have reached the server.
        refused.sent = false;
        co_return refused;
    }

    // The client may be destroyed during this wait, so self is tested before limits_ and managers_
    // are touched.
    co_await limiter_.acquire();
    if (!self)
        co_return BackOfficeReply::failure(QStringLiteral("the back-office client was closed"));

    QNetworkRequest networkRequest(url);
    networkRequest.setTransferTimeout(static_cast<int>(limits_.transferTimeout.count()));
    // Following a redirect could carry the token and key headers to another host; readReply
    // reports it as a failure instead.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt refuses compressed replies that expand more than its ratio limit
    // once past 10 MiB. A full page of records compresses that well, so the
    // limit applies only past kDecompressedLimit.
    networkRequest.setDecompressedSafetyCheckThreshold(kDecompressedLimit);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    QByteArray body;
    if (request.parameters) {
        // Invalid UTF-8 in a value is replaced by U+FFFD; the default handler would throw from
        // inside the coroutine.
        body = QByteArray::fromStdString(
            request.parameters->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (!request.hasHeader("Content-Type"))
            networkRequest.setRawHeader("Content-Type", "application/json");
    }

    QNetworkAccessManager* manager = managers_.take();
    QNetworkReply* reply = nullptr;
    if (request.method == "GET")
        reply = manager->get(networkRequest);
    else if (request.method == "POST")
        reply = manager->post(networkRequest, body);
    else if (request.method == "PUT")
        reply = manager->put(networkRequest, body);
    else
        reply = manager->sendCustomRequest(networkRequest, request.method, body);

    // Why the reply was cut short, if it was; shared with the connections,
    // which live as long as the reply.
    auto cutShort = std::make_shared<QString>();
    // This and the other limits are copied to locals, because the callbacks and the code after the
    // wait may run when the client and its limits_ no longer exist.
    const qint64 maxBytes = limits_.maxReplyBytes;
    const auto tooLarge = [reply, cutShort, maxBytes](qint64 size) {
        // A reply of exactly maxBytes is let through. The first reason stands, so signals that
        // arrive after an abort do not replace it.
        if (size <= maxBytes || !cutShort->isEmpty())
            return;
        *cutShort = QStringLiteral("the reply is larger than %1 bytes").arg(maxBytes);
        reply->abort();
    };
    // A declared length stops an oversized reply before its body arrives. Without the header the
    // value is 0 and passes, so the bytes are also measured as they come in.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply, tooLarge] { tooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    // Nothing is read from the reply before readReply, so bytesAvailable() is the whole body
    // received so far.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] { tooLarge(reply->bytesAvailable()); });
    // Bounds the whole exchange. The transfer time-out starts afresh whenever bytes move, so a
    // reply that trickles in would never reach it. The timer is a child of the reply and goes with
    // it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    const std::chrono::milliseconds deadlineLimit = limits_.deadline;
    const std::chrono::milliseconds transferLimit = limits_.transferTimeout;
    auto pastDeadline = std::make_shared<bool>(false);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, cutShort, deadlineLimit, pastDeadline] {
        *cutShort = QStringLiteral("no complete reply within %1 ms").arg(deadlineLimit.count());
        *pastDeadline = true;
        reply->abort();
    });
    deadline->start(limits_.deadline);

    co_await reply;
    deadline->stop();
    // The reply is deleted only when control returns to the event loop, so it can still be read
    // below. A co_await added between here and its last use would leave it dangling.
    reply->deleteLater();
    if (self)
        managers_.release(manager);
    // Qt ends a transfer that stays silent past its time-out as if it had
    // been cancelled; nothing else here cancels without saying why.
    BackOfficeReply result;
    if (cutShort->isEmpty() && (reply->error() == QNetworkReply::OperationCanceledError ||
                                reply->error() == QNetworkReply::TimeoutError)) {
        result = BackOfficeReply::failure(QStringLiteral("no answer within ") + secondsText(transferLimit));
        result.timedOutAfter = transferLimit;
    } else if (cutShort->isEmpty()) {
        result = readReply(*reply);
    } else {
        result = BackOfficeReply::failure(*cutShort);
        // Holds the HTTP status when the headers had arrived before the cut, and 0 otherwise. An
        // oversized reply leaves timedOutAfter alone; only the deadline sets it here.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*pastDeadline)
            result.timedOutAfter = deadlineLimit;
    }
    // Slots connected directly run before the awaiting caller gets the result. The early returns
    // above do not emit this signal.
    if (self)
        Q_EMIT self->replied(result);
    co_return result;
}

BackOfficeReply BackOffice::readReply(QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray retryAfter = reply.rawHeader("Retry-After");
    // Each return below goes through this, so failures carry the status and Retry-After as well.
    // The status is 0 when no HTTP answer came.
    const auto withStatus = [&](BackOfficeReply result) {
        result.status = status;
        result.retryAfter = retryAfter;
        return result;
    };
    // Tested before the error code, so a redirect is reported as one whatever its body holds. A
    // 304, which names no target, also ends here, with "an unusable address".
    if (status >= 300 && status < 400) {
        const QString origin = redirectOrigin(reply);
        tamsel::logLine(
            QStringLiteral("The back office answered %1 with a redirect to %2; not followed").arg(status).arg(origin));
        return withStatus(
            BackOfficeReply::failure(QStringLiteral("redirect to ") + origin + QStringLiteral(" not followed")));
    }
    // Errors below 200 are the network's and the proxy's: nothing usable came
    // back. Content, protocol and server errors still carry the body, which
    // counts whenever it is JSON.
    const QNetworkReply::NetworkError error = reply.error();
    // For example, a refused connection (error 1) returns here, while a 404 (error 203) goes on to
    // have its body parsed.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return withStatus(BackOfficeReply::failure(reply.errorString()));
    BackOfficeReply result = backoffice::parseReply(reply.readAll());
    // When the body of an HTTP error is unusable too, both reasons are kept, the network's first
    // and the parser's after it.
    if (!result.ok() && error != QNetworkReply::NoError)
        result.error = reply.errorString() + QStringLiteral("; ") + result.error;
    return withStatus(std::move(result));
}
