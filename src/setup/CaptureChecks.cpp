/*
 * Checks where captures go: the folder the capture application names when asked by a script, and
 * the one set in Preferences. Both checks get a path, have it inspected within a time limit, and
 * report the first thing found wrong together with a fix. When the application gives no usable
 * path, a separate verdict explains why from the outcome of the script.
 */
#include "capture/CaptureProblem.h"
#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "core/Preferences.h"
#include "setup/Checks.h"

namespace setup {
namespace {
QString quoted(const QString& name)
{
    return QStringLiteral("\"") + name + QStringLiteral("\"");
}

// Serves both a missing path and a path that is no folder, as the remedy is the same.
const QString kFolderFix = QStringLiteral(
    "Choose an existing folder in Tamsel → Preferences (Capture folder), or clear the field to count the capture "
    "application's own folder.");
}  // namespace

// Called only when no folder text came back, so each branch is a failure. The order goes from a
// question that could not be put, through an answer without a folder, to a script that reported an
// error.
CheckResult captureScriptVerdict(const QString& application, const ScriptOutcome& outcome)
{
    const QString app = quoted(application);
    if (outcome.kind == ScriptOutcome::Kind::nothing)
        return CheckResult::failed(
            QStringLiteral("The capture folder question could not be put to ") + app + QStringLiteral("."),
            QStringLiteral("Check that Tamsel may run scripts on this computer, then run the "
                           "checks again."));
    // The script itself succeeded here; its text is missing or empty, so the fix lies in the
    // application's document.
    if (outcome.kind == ScriptOutcome::Kind::result)
        return CheckResult::failed(
            app + QStringLiteral(" answers, but names no capture folder."),
            QStringLiteral("Set a capture folder in the open document of ") + app + QStringLiteral("."));
    // Errors without a wording of their own are quoted as they came; the others get their text and
    // fix from problemOf.
    if (!capture::hasOwnWording(outcome))
        return CheckResult::failed(
            app + QStringLiteral(" did not name its capture folder: ") + outcome.error + QStringLiteral("."),
            QStringLiteral("Check that ") + app +
                QStringLiteral(" runs with the session you capture into open, then run the "
                               "checks again."));
    const capture::Problem problem = capture::problemOf(application, outcome);
    return CheckResult::failed(problem.what, problem.fix);
}

QCoro::Task<CheckResult> checkCaptureApplication(SetupEnvironment environment)
{
    const QString application = Preferences::captureVersion();
    const ScriptRunner runner(environment.limits.captureApplication);
    const QString script = capture::captureFolderScript(application);
    const ScriptOutcome answer = co_await runner.runAsync(script);
    // The tests below use this reading of the answer, not the raw one from the runner.
    const ScriptOutcome outcome = capture::folderAnswer(answer);
    // Empty text counts as no folder. Inspecting an empty path would blame a missing folder
    // instead of a missing setting.
    if (!outcome.hasText() || outcome.text->isEmpty())
        co_return captureScriptVerdict(application, outcome);

    const QString path = *outcome.text;
    const QString app = quoted(application);
    // A lookup on a network share that is gone can hang, hence the limit. An empty result means
    // that time ran out, which is told apart from a folder that does not exist.
    auto inspecting = inspectFolderWithin(path, environment.limits.folder);
    const std::optional<FolderState> folder = co_await std::move(inspecting);
    if (!folder)
        co_return CheckResult::failed(app + QStringLiteral(" captures into ") + path +
                                          QStringLiteral(", which did not answer within ") +
                                          secondsText(environment.limits.folder) + QStringLiteral("."),
                                      QStringLiteral("Check the disk or network share that folder is on."));
    // False for a missing path as well as for a plain file, so exists chooses the wording. Whether
    // the folder can be listed is not asked here, unlike in checkCaptureFolder.
    if (!folder->isFolder)
        co_return CheckResult::failed(app + QStringLiteral(" captures into ") + path +
                                          (folder->exists ? QStringLiteral(", which is not a folder.")
                                                          : QStringLiteral(", which does not exist on this computer.")),
                                      QStringLiteral("Connect the disk that folder is on, or choose a capture folder "
                                                     "on this computer in ") +
                                          app + QStringLiteral("."));
    co_return CheckResult::passed(app + QStringLiteral(" captures into ") + path + QStringLiteral("."));
}

QCoro::Task<CheckResult> checkCaptureFolder(SetupEnvironment environment)
{
    const QString path = Preferences::capFolder();
    // An unset folder is a valid choice and passes. Returning here also keeps an empty path from
    // being inspected and reported as missing.
    if (path.isEmpty())
        co_return CheckResult::passed(
            QStringLiteral("Not set: the counter counts the capture application's own folder."));
    auto inspecting = inspectFolderWithin(path, environment.limits.folder);
    const std::optional<FolderState> folder = co_await std::move(inspecting);
    if (!folder)
        co_return CheckResult::failed(path + QStringLiteral(" did not answer within ") +
                                          secondsText(environment.limits.folder) + QStringLiteral("."),
                                      QStringLiteral("Check the disk or network share the folder is on, or choose "
                                                     "another in Tamsel → Preferences (Capture folder)."));
    // The order of these three tests matters: a missing path is no folder either, and would
    // otherwise be described as one of the wrong kind.
    if (!folder->exists)
        co_return CheckResult::failed(path + QStringLiteral(" does not exist."), kFolderFix);
    if (!folder->isFolder)
        co_return CheckResult::failed(path + QStringLiteral(" is not a folder."), kFolderFix);
    // Comes before the count of entries is used, since a folder that cannot be listed has no count
    // to show.
    if (!folder->listable)
        co_return CheckResult::failed(
            path + QStringLiteral(" cannot be listed: ") + folder->listError + QStringLiteral("."),
            QStringLiteral("Give your user account read access to the folder, or choose another in Tamsel → "
                           "Preferences (Capture folder)."));
    // An empty folder passes too, as "holds 0 items."; only a count of 1 takes the singular.
    co_return CheckResult::passed(path + QStringLiteral(" holds ") + QString::number(folder->entries) +
                                  (folder->entries == 1 ? QStringLiteral(" item.") : QStringLiteral(" items.")));
}

}  // namespace setup
