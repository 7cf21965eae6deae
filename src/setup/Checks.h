#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "backoffice/BackOfficeReply.h"
#include "capture/ScriptRunner.h"
#include "core/CredentialStore.h"
#include "setup/FolderInspection.h"
#include "setup/SetupCheck.h"
#include "setup/SetupEnvironment.h"

// One coroutine per outside piece. Each reads what it needs at the moment it
// runs, is bounded in time, and answers with one row; none throws. The
// verdicts are kept apart so that each reply can be judged on its own.
namespace setup {

// The credential store answers, and holds an App ID (CredentialChecks.cpp).
QCoro::Task<CheckResult> checkCredentialStore(SetupEnvironment environment);
// The App ID read as it came back; nothing when the store did not answer in time.
CheckResult credentialStoreVerdict(const std::optional<CredentialStore::ReadResult>& appID,
                                   std::chrono::milliseconds limit);

// A Client ID is set, and the REST API key of a known application is stored
// (CredentialChecks.cpp).
QCoro::Task<CheckResult> checkSettings(SetupEnvironment environment);

// The base URL is safe and answers, and accepts the Client ID with the App ID
// (BackOfficeCheck.cpp).
QCoro::Task<CheckResult> checkBackOffice(SetupEnvironment environment);
// The reply to the one-record read; nothing when none came within limit.
// The App ID is masked wherever the back office's words repeat it.
CheckResult backOfficeVerdict(const QString& baseURL, const QString& clientID, const QString& appID,
                              const std::optional<BackOfficeReply>& reply, std::chrono::milliseconds limit);

// The capture application names its capture folder, which exists (CaptureChecks.cpp).
QCoro::Task<CheckResult> checkCaptureApplication(SetupEnvironment environment);
// A failed run of the capture folder script, named by its error number.
CheckResult captureScriptVerdict(const QString& application, const ScriptOutcome& outcome);
// The capture folder override, when set, exists and can be listed (CaptureChecks.cpp).
QCoro::Task<CheckResult> checkCaptureFolder(SetupEnvironment environment);

// The counter's interface has an IPv4 address, and its port can be served there
// (CounterCheck.cpp).
QCoro::Task<CheckResult> checkCounter(SetupEnvironment environment);

// The desktop's notification service answers (NotificationCheck.cpp).
QCoro::Task<CheckResult> checkNotifications(SetupEnvironment environment);

}  // namespace setup
