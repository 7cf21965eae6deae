/*
 * Finds the parent of the capture folder from two sources in turn. A folder the counter heard
 * recently enough is taken at once; otherwise the capture application is asked by script, within
 * the limit. Failure is not thrown: path stays empty and source says why.
 */
#include "shots/CaptureParent.h"

#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "capture/ScriptRunner.h"
#include "core/WithinTime.h"
#include "shots/CaptureTree.h"

namespace shots {

QCoro::Task<CaptureParent> findCaptureParent(const ScriptRunner& scripts, QString captureAppName,
                                             std::chrono::milliseconds limit,
                                             std::chrono::milliseconds counterFolderAge)
{
    CaptureParent parent;
    // With nothing fresh, heard is empty and the script is the way left. A heard folder for which
    // captureParentOf gives no parent leads there too.
    const QString heard = serverCaptureDir::publishedWithin(counterFolderAge).value_or(QString());
    parent.path = captureParentOf(heard);
    if (!parent.path.isEmpty()) {
        parent.source = QStringLiteral("the capture application's folder, as the counter just heard it");
        co_return parent;
    }
    const QString script = capture::captureFolderScript(captureAppName);
    auto run = scripts.runAsync(script);
    auto running = tamsel::withinTime(std::move(run), limit);
    const std::optional<ScriptOutcome> answered = co_await std::move(running);
    if (!answered) {
        // Dividing by 1000.0 keeps fractions of a second: a limit of 2500 ms reads "2.5 s".
        parent.source =
            QStringLiteral("The capture application did not answer within %1 s.").arg(limit.count() / 1000.0);
        co_return parent;
    }
    const ScriptOutcome outcome = capture::folderAnswer(*answered);
    // An empty answer counts as no folder, just like an error, but only an error has a reason to
    // add to the sentence.
    if (outcome.hasText() && !outcome.text->isEmpty()) {
        parent.path = captureParentOf(*outcome.text);
        parent.source = QStringLiteral("the capture application's folder");
    } else {
        parent.source = outcome.kind == ScriptOutcome::Kind::error
                            ? QStringLiteral("The capture application gave no capture folder (") + outcome.error +
                                  QStringLiteral(").")
                            : QStringLiteral("The capture application gave no capture folder.");
    }
    co_return parent;
}

}  // namespace shots
