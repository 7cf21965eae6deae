/*
 * Builds a keyword script and a description script for one collection, runs them one after the
 * other and logs what each run gave.
 */
#include "core/Log.h"
#include "core/MainController.h"
#include "core/ProcessValues.h"
#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"

namespace {
void logOutcome(const ScriptOutcome& outcome)
{
    switch (outcome.kind) {
    case ScriptOutcome::Kind::result:
        tamsel::logLine(outcome.text ? *outcome.text : QStringLiteral("(no text)"));
        break;
    case ScriptOutcome::Kind::error:
        tamsel::logLine(QStringLiteral("error: ") + outcome.error);
        break;
    case ScriptOutcome::Kind::nothing:
        break;
    }
}
}  // namespace

// ScriptRunner::run blocks the calling thread, so with the standard runner's 60 s limit the two
// runs can hold the caller for about 120 s.
void MainController::pushShotMetadata(const QString& collection)
{
    if (!state.appTimer)
        return;
    const QString keyword = capture::keywordScript(process::captureAppName, collection, process::variantKeywordText);
    const QString description =
        capture::descriptionScript(process::captureAppName, collection, process::variantDescriptionText);
    tamsel::logLine("Synching metadata");
    const ScriptRunner& scripts = services.scripts ? *services.scripts : ScriptRunner::standard();
    logOutcome(scripts.run(keyword));
    // A failed keyword run is only logged, so the description script still runs.
    logOutcome(scripts.run(description));
}
