#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "backoffice/BackOfficeReply.h"
#include "backoffice/ManagerPool.h"
#include "backoffice/RateLimiter.h"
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
// headers, the JSON body encoding and reading the replies. Every reply arrives
// on the thread of this object (the main thread). Every request is bounded:
// a transfer time-out, an overall deadline, a size limit on the reply, no
// redirect followed; all of them share one rate limit. Nothing is retried here.
class BackOffice : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const BackOfficeReply&)>;

    struct Limits {
        std::chrono::milliseconds transferTimeout{30000};  // no byte for this long ends a request
        std::chrono::milliseconds deadline{120000};        // no request lasts longer, trickling or not
        // Far above any real reply: a full page of 1000 records is about 380 KB.
        qint64 maxReplyBytes = 32 * 1024 * 1024;
    };
    // The back office allows 10 requests per second per application.
    static constexpr int kRequestsPerSecond = 9;

    static inline const QByteArray kApplicationIdHeader = QByteArrayLiteral("X-Knack-Application-Id");
    static inline const QByteArray kRestApiKeyHeader = QByteArrayLiteral("X-Knack-REST-API-Key");
    static inline const QByteArray kAuthorizationHeader = QByteArrayLiteral("Authorization");
    static inline const QByteArray kAcceptHeader = QByteArrayLiteral("Accept");

    explicit BackOffice(Installation installation, QObject* parent = nullptr);
    ~BackOffice() override;

    const Installation& installation() const { return installation_; }
    void setLimits(const Limits& limits) { limits_ = limits; }

    // Exact text equality with a known application's id. An installation that
    // names no such application matches nothing, not even an empty id.
    static bool isKnownApplication(const KnownApplication& known, const QString& applicationId);

    // The endpoints. The shoot list comes from the alternative view for the
    // known application A.
    BackOfficeRequest sessionRequest(const QString& applicationId, const QString& email, const QString& password) const;
    BackOfficeRequest shootListRequest(const QString& applicationId, const QString& token, bool alternativeView) const;
    // page: 1 for the first page, which the URL then does not name.
    BackOfficeRequest shotRecordsRequest(const QString& applicationId, const QString& token, const QString& shootId,
                                         int page = 1) const;
    // One record of the shot object by id, read with the REST API key (as
    // the setup check's read): what the record holds just before an update.
    BackOfficeRequest shotRecordRequest(const QString& applicationId, const QString& restApiKey,
                                        const QString& shotId) const;
    // An empty shot id makes the update invalid: it names no record.
    BackOfficeRequest shotUpdateRequest(const QString& applicationId, const QString& restApiKey, const QString& token,
                                        const QString& shotId, const QMap<QString, QString>& fields) const;

    // The view headers, built afresh for each request; empty values are sent.
    static QList<QPair<QByteArray, QByteArray>> viewHeaders(const QString& applicationId, const QString& token);

    // Sends the request once the rate limit allows; the reply, or a failure,
    // once it has arrived. A request that is invalid or whose URL is unusable
    // is not sent and fails.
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

    // The reply as JSON whatever its status, with the status; a failure when
    // the exchange did not complete, the body is not JSON, or the back office
    // answered with a redirect (never followed: logged with its target's
    // origin only).
    static BackOfficeReply readReply(QNetworkReply& reply);

Q_SIGNALS:
    // Every request that was sent, once its reply or failure is known.
    void replied(const BackOfficeReply& reply);

private:
    Installation installation_;
    Limits limits_;
    RateLimiter limiter_{kRequestsPerSecond, std::chrono::seconds(1)};
    ManagerPool managers_{this};
    int inFlight_ = 0;
};
