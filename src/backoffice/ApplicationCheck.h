#pragma once

#include <QString>

#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"

// The harmless read that proves an application id and its REST API key
// together: one record of the shot object, read with the key. Nothing is
// written, and no session is needed.
namespace backoffice {

BackOfficeRequest applicationCheckRequest(const QString& baseURL, const QString& applicationId,
                                          const QString& restApiKey);

// Whether a reply is a page of records, as the read answers when it is allowed.
bool isRecordPage(const Value& reply);

// The back office's own words in an error reply: the first message of
// "errors" (objects with "message", or plain texts), else "message", else
// empty text.
QString errorMessage(const Value& reply);

// Whether an error reply says that the back office knows no application by
// the id it was sent: a 400 or 404 whose message speaks of the application.
bool isUnknownApplication(int status, const Value& reply);

}  // namespace backoffice
