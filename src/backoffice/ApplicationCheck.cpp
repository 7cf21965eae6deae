/*
 * Builds the request that asks for a single shot record with an application's id and key, and
 * tells whether a parsed reply has the shape of a record page. Nothing is sent here; an unusable
 * header value is reported through the request's invalid text.
 */
#include "backoffice/ApplicationCheck.h"

namespace backoffice {
namespace {
const QString kOneShotRecordPath = QStringLiteral("/v1/objects/object_15/records?rows_per_page=1");

QByteArray headerValue(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;
}

bool holdsLineBreakOrNul(const QByteArray& value)
{
    return value.contains('\r') || value.contains('\n') || value.contains('\0');
}
}  // namespace

BackOfficeRequest applicationCheckRequest(const QString& baseURL, const QString& applicationId,
                                          const QString& restApiKey)
{
    BackOfficeRequest request;
    request.method = QByteArrayLiteral("GET");
    request.url = baseURL + kOneShotRecordPath;
    request.headers = {
        {BackOffice::kApplicationIdHeader, headerValue(applicationId)},
        {BackOffice::kRestApiKeyHeader, headerValue(restApiKey)},
        {BackOffice::kAcceptHeader, QByteArrayLiteral("application/json")},
    };
    // The text names the header but not its value, which may be a key; with two bad headers the
    // later one is named.
    for (const auto& [name, value] : request.headers)
        if (holdsLineBreakOrNul(value))
            request.invalid = QStringLiteral("header ") + QString::fromLatin1(name) +
                              QStringLiteral(" holds a line break or NUL; request not sent");
    return request;
}

bool isRecordPage(const Value& reply)
{
    // An empty array counts too, so an application without shot records still passes.
    return member(reply, "records").is_array();
}

}  // namespace backoffice
