#pragma once

#include <QString>

#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"

// The harmless read that proves an application id and its REST API key
// together: one record of the shot object, read with the key. Nothing is
// written, and no session is needed.
namespace backoffice {

BackOfficeRequest applicationCheckRequest(const QString& baseURL, const QString& applicationId,
                                          const QString& restApiKey);

// Whether a reply is a page of records, as the read answers when it is allowed.
bool isRecordPage(const Value& reply);

}  // namespace backoffice
