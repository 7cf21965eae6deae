#include "backoffice/BackOffice.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include "backoffice/Json.h"

namespace {
const QString kSessionPath = QStringLiteral("/v1/applications/%1/session");
const QString kShootListPathA = QStringLiteral("/v1/pages/scene_782/views/view_1381/records?rows_per_page=1000");
const QString kShootListPath = QStringLiteral("/v1/pages/scene_20/views/view_921/records?&rows_per_page=1000");
const QString kShotRecordsPath =
    QStringLiteral("/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=%1&rows_per_page=1000");
const QString kShotUpdatePath = QStringLiteral("/v1/objects/object_15/records/");
constexpr qint64 kDecompressedLimit = 64 * 1024 * 1024;

// toUtf8() of a null text is a null array, which Qt treats as "no header";
// an empty header must still be sent.
QByteArray headerValue(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;
}

QString unsafeHeaders(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    for (const auto& [name, value] : headers) {
        if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
            return QStringLiteral("header ") + QString::fromLatin1(name) +
                   QStringLiteral(" holds a line break or NUL; request not sent");
    }
    return {};
}

QString unsafeUrlValue(const char* what, const QString& value)
{
    return BackOffice::isUrlSafe(value)
               ? QString()
               : QStringLiteral("%1 holds characters that cannot stand in a URL; request not sent")
                     .arg(QLatin1String(what));
}

void checkHeaders(BackOfficeRequest& request)
{
    if (request.invalid.isEmpty())
        request.invalid = unsafeHeaders(request.headers);
}
}  // namespace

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
    : QObject(parent), installation_(std::move(installation)), manager_(new QNetworkAccessManager(this))
{
}

BackOffice::~BackOffice() = default;

bool BackOffice::isKnownApplication(const KnownApplication& known, const QString& applicationId)
{
    return !known.applicationId.isEmpty() && applicationId == known.applicationId;
}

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
                                                 const QString& shootId) const
{
    BackOfficeRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = installation_.backOfficeBaseURL + kShotRecordsPath.arg(shootId);
    request.headers = viewHeaders(applicationId, token);
    request.invalid = unsafeUrlValue("the shoot id", shootId);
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
    nlohmann::json body = nlohmann::json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        body[it.key().toStdString()] = it.value().toStdString();
    request.parameters = std::move(body);
    request.invalid = unsafeUrlValue("the shot id", shotId);
    checkHeaders(request);
    return request;
}

void BackOffice::send(const BackOfficeRequest& request, QObject* context, Handler handler)
{
    QCoro::connect(fetch(request), context ? context : this,
                   [handler = std::move(handler)](const BackOfficeReply& reply) { handler(reply); });
}

QCoro::Task<BackOfficeReply> BackOffice::fetch(BackOfficeRequest request)
{
    ++inFlight_;
    struct Done {
        int& count;
        ~Done() { --count; }
    } done{inFlight_};

    QString refusal = request.invalid;
    const QUrl url(request.url, QUrl::StrictMode);
    if (refusal.isEmpty() && (!url.isValid() || url.host().isEmpty() ||
                              (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))))
        refusal = QStringLiteral("unusable URL; request not sent");
    if (!refusal.isEmpty()) {
        // Failures arrive as replies do: after the caller has gone on.
        QTimer later;
        later.setSingleShot(true);
        later.start(0);
        co_await later;
        co_return BackOfficeReply::failure(refusal);
    }

    QNetworkRequest networkRequest(url);
    networkRequest.setTransferTimeout(kTransferTimeoutMs);
    // Qt refuses compressed replies that expand more than its ratio limit
    // once past 10 MiB. A full page of records compresses that well, so the
    // limit applies only past kDecompressedLimit.
    networkRequest.setDecompressedSafetyCheckThreshold(kDecompressedLimit);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value.isNull() ? QByteArray("") : value);
    QByteArray body;
    if (request.parameters) {
        body = QByteArray::fromStdString(
            request.parameters->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (!request.hasHeader("Content-Type"))
            networkRequest.setRawHeader("Content-Type", "application/json");
    }

    QNetworkReply* reply = nullptr;
    if (request.method == "GET")
        reply = manager_->get(networkRequest);
    else if (request.method == "POST")
        reply = manager_->post(networkRequest, body);
    else if (request.method == "PUT")
        reply = manager_->put(networkRequest, body);
    else
        reply = manager_->sendCustomRequest(networkRequest, request.method, body);

    co_await reply;
    reply->deleteLater();
    co_return readReply(*reply);
}

BackOfficeReply BackOffice::readReply(QNetworkReply& reply)
{
    // Errors below 200 are the network's and the proxy's: nothing usable came
    // back. Content, protocol and server errors still carry the body, which
    // counts whenever it is JSON.
    const QNetworkReply::NetworkError error = reply.error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        return BackOfficeReply::failure(reply.errorString());
    BackOfficeReply result = backoffice::parseReply(reply.readAll());
    if (!result.ok() && error != QNetworkReply::NoError)
        result.error = reply.errorString() + QStringLiteral("; ") + result.error;
    result.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return result;
}
