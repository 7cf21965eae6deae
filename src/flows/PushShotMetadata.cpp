#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"

namespace {
void logOutcome(const ScriptOutcome& outcome)
{
    switch (outcome.kind) {
    case ScriptOutcome::Kind::result:
        tamsel::logLine(outcome.text ? *outcome.text : QStringLiteral("(no text)"));
        break;
    case ScriptOutcome::Kind::error: tamsel::logLine(QStringLiteral("error: ") + outcome.error); break;
    case ScriptOutcome::Kind::nothing: break;
    }
}
}  // namespace

QCoro::Task<> MainController::pushShotMetadata(QString collection)
{
    if (!state.appTimer)
        co_return;
    const QString keyword = capture::keywordScript(process::captureAppName, collection, process::variantKeywordText);
    const QString description =
        capture::descriptionScript(process::captureAppName, collection, process::variantDescriptionText);
    tamsel::logLine("Synching metadata");
    const ScriptRunner& scripts = services.scripts ? *services.scripts : ScriptRunner::standard();
    // Each result is awaited into a variable of its own: g++ 12 mishandles
    // a co_await inside a call's arguments.
    const ScriptOutcome keywordOutcome = co_await scripts.runAsync(keyword);
    logOutcome(keywordOutcome);
    const ScriptOutcome descriptionOutcome = co_await scripts.runAsync(description);
    logOutcome(descriptionOutcome);
}
