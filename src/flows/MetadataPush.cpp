/*
 * Sends a shot's keyword and description to the capture application as two scripts and remembers,
 * for each collection, why its latest push was refused. Both scripts go through run(), which sets
 * hung_ when one is cut short; later scripts and pushes then end at once until askAgain() clears
 * it. push() hands its outcome to taken(), which signals a change, and withRefusals() turns what
 * is remembered into text. syncStarted() has to come first, or a push does nothing.
 */
#include "flows/MetadataPush.h"

#include "capture/CaptureProblem.h"
#include "capture/CaptureScripts.h"
#include "core/Log.h"
#include "flows/ProcessValues.h"
#include "flows/Services.h"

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

MetadataPush::MetadataPush(const Services& services, QObject* parent) : QObject(parent), services_(services) {}

// The parameters are taken by value because the coroutine outlives its caller's temporaries once
// it suspends.
QCoro::Task<> MetadataPush::push(QString collection, ShotRecord shot)
{
    if (!syncStarted_)
        co_return;
    // Checked here although run() checks too: the push is then logged once and recorded as
    // refused, and no scripts are built.
    if (hung_) {
        tamsel::logLine(QStringLiteral("Metadata of ") + collection +
                        QStringLiteral(" not pushed: the capture application did not answer"));
        taken(collection, QStringLiteral("the capture application did not answer"));
        co_return;
    }
    const QString keyword = capture::keywordScript(process::captureAppName, collection, shot.keywordText);
    const QString description = capture::descriptionScript(process::captureAppName, collection, shot.descriptionText);
    tamsel::logLine("Synching metadata");
    // Each result is awaited into a variable of its own: g++ 12 mishandles
    // a co_await inside a call's arguments.
    const ScriptOutcome keywordOutcome = co_await run(keyword);
    logOutcome(keywordOutcome);
    // Run even when the keyword was refused. After a keyword script that was cut short, run()
    // skips this one without waiting.
    const ScriptOutcome descriptionOutcome = co_await run(description);
    logOutcome(descriptionOutcome);
    // The keyword's failure goes first, so a hang is reported with its own cause and not as the
    // skipped description. If both gave a result, this is the description's result and the refusal
    // below is empty.
    const ScriptOutcome& refused =
        keywordOutcome.kind != ScriptOutcome::Kind::result ? keywordOutcome : descriptionOutcome;
    taken(collection, refused.kind == ScriptOutcome::Kind::result
                          ? QString()
                          : capture::problemOf(process::captureAppName, refused).what);
}

void MetadataPush::taken(const QString& collection, const QString& refusal)
{
    // An empty refusal means the push was taken, which is a change only if an entry was there to
    // remove. An unknown collection reads as an empty string, so its first refusal counts as a
    // change, and the same reason twice does not.
    const bool changed = refusal.isEmpty() ? refused_.remove(collection) > 0 : refused_.value(collection) != refusal;
    if (!refusal.isEmpty())
        refused_[collection] = refusal;
    if (changed)
        Q_EMIT refusalsChanged();
}

QString MetadataPush::withRefusals(const QString& line) const
{
    if (refused_.isEmpty())
        return line;
    // One refusal is shown with its reason, as in "; metadata of A not taken: reason". Two give
    // only the names, in key order: "; metadata of A, B not taken (see the log)".
    if (refused_.size() == 1)
        return line + QStringLiteral("; metadata of ") + refused_.firstKey() + QStringLiteral(" not taken: ") +
               refused_.first();
    return line + QStringLiteral("; metadata of ") + QStringList(refused_.keys()).join(QStringLiteral(", ")) +
           QStringLiteral(" not taken (see the log)");
}

QCoro::Task<ScriptOutcome> MetadataPush::run(QString script, ScriptCancel cancel)
{
    if (hung_) {
        tamsel::logLine("Script skipped: the capture application did not answer the one before");
        co_return ScriptOutcome::cutShort(QStringLiteral("skipped: the capture application did not answer"));
    }
    const ScriptRunner& scripts = services_.scripts ? *services_.scripts : ScriptRunner::standard();
    ScriptOutcome outcome = co_await scripts.runAsync(script, cancel);
    // A question ended by a Stop says nothing about the capture application.
    if (outcome.unfinished && !(cancel && cancel->load()))
        hung_ = true;
    co_return outcome;
}
