/*
 * Pushes a shot's keyword and description into the capture application for the controller and
 * keeps the refused collections in refusedPushes_. pushShotMetadata() sends both scripts through
 * runSyncScript(), which sets captureHung_ when one is cut short and skips those that follow while
 * it is set. The outcome goes to pushTaken(), which shows the synced folder again when the
 * refusals changed during a sync. withRefusedPushes() adds those refusals to a line of text.
 */
#include "capture/CaptureProblem.h"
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

QCoro::Task<> MainController::pushShotMetadata(QString collection, ShotRecord shot)
{
    // Without the timer nothing is sent or logged, and refusals noted earlier stay as they are.
    if (!state.appTimer)
        co_return;
    // A push given up here still counts as refused, so the collection is named in the status text
    // until a later push of it is taken.
    if (captureHung_) {
        tamsel::logLine(QStringLiteral("Metadata of ") + collection +
                        QStringLiteral(" not pushed: the capture application did not answer"));
        pushTaken(collection, QStringLiteral("the capture application did not answer"));
        co_return;
    }
    const QString keyword = capture::keywordScript(process::captureAppName, collection, shot.keywordText);
    const QString description = capture::descriptionScript(process::captureAppName, collection, shot.descriptionText);
    tamsel::logLine("Synching metadata");
    // Each result is awaited into a variable of its own: g++ 12 mishandles
    // a co_await inside a call's arguments.
    const ScriptOutcome keywordOutcome = co_await runSyncScript(keyword);
    logOutcome(keywordOutcome);
    // The keyword's refusal does not stop the description, but a keyword script cut short does,
    // through captureHung_.
    const ScriptOutcome descriptionOutcome = co_await runSyncScript(description);
    logOutcome(descriptionOutcome);
    // Picks the first outcome that is not a result. With a keyword result and a description error
    // it is the error; with two results it is the description's, and an empty refusal is passed
    // on.
    const ScriptOutcome& refused =
        keywordOutcome.kind != ScriptOutcome::Kind::result ? keywordOutcome : descriptionOutcome;
    pushTaken(collection, refused.kind == ScriptOutcome::Kind::result
                              ? QString()
                              : capture::problemOf(process::captureAppName, refused).what);
}

void MainController::pushTaken(const QString& collection, const QString& refusal)
{
    // remove() returns how many entries went, so a taken push counts as a change only after a
    // refused one. For a refusal the stored reason is compared, and a collection not yet listed
    // compares as empty.
    const bool changed =
        refusal.isEmpty() ? refusedPushes_.remove(collection) > 0 : refusedPushes_.value(collection) != refusal;
    if (!refusal.isEmpty())
        refusedPushes_[collection] = refusal;
    // The map is already up to date here, so the text can be built from it. With no sync running
    // or no folder known, the refusal is kept but nothing is shown.
    if (changed && syncing() && !captureDir_.isEmpty())
        showSyncedFolder(captureDir_);
}

QString MainController::withRefusedPushes(const QString& line) const
{
    if (refusedPushes_.isEmpty())
        return line;
    // The reason fits the line only for a single collection; with more, the names are joined by
    // commas in key order and the reasons are left to the log.
    if (refusedPushes_.size() == 1)
        return line + QStringLiteral("; metadata of ") + refusedPushes_.firstKey() + QStringLiteral(" not taken: ") +
               refusedPushes_.first();
    return line + QStringLiteral("; metadata of ") + QStringList(refusedPushes_.keys()).join(QStringLiteral(", ")) +
           QStringLiteral(" not taken (see the log)");
}

// The script and the cancel flag are held by value, so both stay valid across the await, after
// which the flag is read again.
QCoro::Task<ScriptOutcome> MainController::runSyncScript(QString script, ScriptCancel cancel)
{
    if (captureHung_) {
        tamsel::logLine("Script skipped: the capture application did not answer the one before");
        co_return ScriptOutcome::cutShort(QStringLiteral("skipped: the capture application did not answer"));
    }
    const ScriptRunner& scripts = services.scripts ? *services.scripts : ScriptRunner::standard();
    ScriptOutcome outcome = co_await scripts.runAsync(script, cancel);
    // A question ended by a Stop says nothing about the capture application.
    if (outcome.unfinished && !(cancel && cancel->load()))
        captureHung_ = true;
    co_return outcome;
}
