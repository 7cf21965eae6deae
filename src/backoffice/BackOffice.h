#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "backoffice/BackOfficeReply.h"
#include "core/Installation.h"

class QNetworkAccessManager;
class QNetworkReply;

// One request to the back office, as built by the endpoint builders below.
struct BackOfficeRequest {
    QByteArray method;  // GET, POST or PUT
    QString url;        // full URL text
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<nlohmann::json> parameters;  // sent as the JSON body when present
    QString invalid;                           // why the request must not be sent; empty when it may

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// The back office's REST interface: the base URL, the five endpoints, the
// headers, the JSON body encoding and reading the replies. One shared HTTP
// client; every reply arrives on the thread of this object (the main thread).
// Every request is bounded by a transfer time-out; nothing is retried here.
class BackOffice : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const BackOfficeReply&)>;

    static inline const QByteArray kApplicationIdHeader = QByteArrayLiteral("X-Knack-Application-Id");
    static inline const QByteArray kRestApiKeyHeader = QByteArrayLiteral("X-Knack-REST-API-Key");
    static inline const QByteArray kAuthorizationHeader = QByteArrayLiteral("Authorization");
    static inline const QByteArray kAcceptHeader = QByteArrayLiteral("Accept");
    static constexpr int kTransferTimeoutMs = 30000;

    explicit BackOffice(Installation installation, QObject* parent = nullptr);
    ~BackOffice() override;

    const Installation& installation() const { return installation_; }

    // Exact text equality with a known application's id. An installation that
    // names no such application matches nothing, not even an empty id.
    static bool isKnownApplication(const KnownApplication& known, const QString& applicationId);

    // The endpoints. The shoot list comes from the alternative view for the
    // known application A.
    BackOfficeRequest sessionRequest(const QString& applicationId, const QString& email, const QString& password) const;
    BackOfficeRequest shootListRequest(const QString& applicationId, const QString& token, bool alternativeView) const;
    BackOfficeRequest shotRecordsRequest(const QString& applicationId, const QString& token,
                                         const QString& shootId) const;
    BackOfficeRequest shotUpdateRequest(const QString& applicationId, const QString& restApiKey, const QString& token,
                                        const QString& shotId, const QMap<QString, QString>& fields) const;

    // The view headers, built afresh for each request; empty values are sent.
    static QList<QPair<QByteArray, QByteArray>> viewHeaders(const QString& applicationId, const QString& token);

    // Sends the request; the reply, or a failure, once it has arrived. A
    // request that is invalid or whose URL is unusable is not sent and fails.
    QCoro::Task<BackOfficeReply> fetch(BackOfficeRequest request);
    // The same, handing the reply to handler on this object's thread unless
    // context has been destroyed by then; never before send() has returned.
    void send(const BackOfficeRequest& request, QObject* context, Handler handler);

    // Requests sent whose reply has not yet been handed over; a handler that
    // sends another request keeps the count up until that one is handled too.
    int inFlight() const { return inFlight_; }

    // Only URL-unreserved characters: letters, digits, "-", ".", "_", "~".
    // The empty text passes.
    static bool isUrlSafe(const QString& value);

    // The reply as JSON whatever its status; a failure when the exchange did
    // not complete or the body is not JSON.
    static BackOfficeReply readReply(QNetworkReply& reply);

private:
    Installation installation_;
    QNetworkAccessManager* manager_;
    int inFlight_ = 0;
};
