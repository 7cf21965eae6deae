// The sync pass: follows the capture folder and closes the shot of a folder
// that was left, or of the current one on a stop or logout.
#include "capture/CaptureCountFeed.h"
#include "capture/CaptureProblem.h"
#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"
#include "sync/Minutes.h"
#include "sync/PathNames.h"

QCoro::Task<> MainController::syncPass(bool finalPass)
{
    // The counter's answer stands in for asking only while a phone keeps
    // polling: one published since the previous tick. An older one may name a
    // folder the capture application has long left.
    const QString serverDir = serverCaptureDir::takeFresh().value_or(QString());
    syncPassRunning_ = true;
    struct PassEnd {
        bool& running;
        ~PassEnd() { running = false; }
    } passEnd{syncPassRunning_};
    // A folder found changed was changed before it was asked for: the time
    // the capture application then took to answer is not the old shot's.
    const qint64 askedAt = booking.clock.now();
    if (serverDir.isEmpty()) {
        const QString script = capture::captureFolderScript(process::captureAppName);
        folderQuestion_ = newScriptCancel();
        const ScriptOutcome answer = co_await runSyncScript(script, folderQuestion_);
        const bool stopped = folderQuestion_ && folderQuestion_->load();
        folderQuestion_.reset();
        const ScriptOutcome outcome = capture::folderAnswer(answer);
        if (outcome.hasText()) {
            captureProblemShown_.reset();
            capture::countForWindow(*outcome.text);
            const QString name = lastPathComponent(*outcome.text);
            booking.captureDir = name;
            showSyncedFolder(name);
            tamsel::logLine(QStringLiteral("Cap from loop ") + name);
        } else if (outcome.kind != ScriptOutcome::Kind::result) {
            if (outcome.kind == ScriptOutcome::Kind::error)
                tamsel::logLine(QStringLiteral("error: ") + outcome.error);
            // A question a Stop ended says nothing about the capture application.
            if (!stopped)
                showCaptureProblem(outcome);
        }
    } else {
        captureProblemShown_.reset();
        capture::countForWindow(serverDir);
        const QString name = lastPathComponent(serverDir);
        booking.captureDir = name;
        showSyncedFolder(name);
        tamsel::logLine(QStringLiteral("Cap from server ") + booking.captureDir);
    }

    const QString left = booking.activeCaptureDir;
    const bool changed = !left.isEmpty() && left != booking.captureDir;
    const bool closes = changed || finalPass;
    // Seen to change while another operation held the queue: left then.
    const qint64 leftAt = takeFolderLeftAt(askedAt);
    booking.activeCaptureDir = booking.captureDir;
    process::lastCaptureDir = booking.captureDir;
    if (!closes)
        co_return;

    // The time up to the Stop press, not up to the end of a slow question.
    const int periods = booking.clock.takePeriods(stopPressedAt_ && finalPass ? *stopPressedAt_
                                                  : changed                   ? leftAt
                                                                              : askedAt);
    const float minutesSpent = minutes::fromTicks(periods);
    tamsel::logLine(QStringLiteral("Time counter: ") + QString::number(periods) + QStringLiteral(" AND shotCalc is ") +
                    minutes::text(minutesSpent));
    // A final pass before any folder was known books to the folder found now.
    const QString closed = left.isEmpty() ? booking.captureDir : left;
    const std::optional<ShotRecord> shot = bookClose(closed, minutesSpent);
    tamsel::logLine(QStringLiteral("CAPTURE FOLDER HAS CHANGED from ") + left + QStringLiteral(" to ") +
                    booking.captureDir);
    if (finalPass)
        tamsel::logLine("RUNNING last shot block");
    if (shot)
        co_await storeAndPush(*shot, closed, true);
}

QCoro::Task<> MainController::closeShot(QString folder, float minutesSpent, bool pushMetadata)
{
    const std::optional<ShotRecord> shot = bookClose(folder, minutesSpent);
    if (shot)
        co_await storeAndPush(*shot, folder, pushMetadata);
}

std::optional<ShotRecord> MainController::bookClose(const QString& folder, float minutesSpent)
{
    const QString shootId = state.shootIDVal;
    if (folder.isEmpty()) {
        // No pass has found a capture folder yet: there is no shot to name.
        tamsel::logLine(QStringLiteral("No capture folder known yet: ") + minutes::text(minutesSpent) +
                        QStringLiteral(" minutes not booked"));
        return std::nullopt;
    }
    if (!booking.hasRecords(shootId)) {
        booking.keep(shootId, folder, minutesSpent);
        tamsel::logLine(QStringLiteral("Shot records not read yet: ") + minutes::text(booking.kept(shootId, folder)) +
                        QStringLiteral(" minutes of ") + folder + QStringLiteral(" kept until they are"));
        return std::nullopt;
    }
    ShotRecord* record = booking.record(folder);
    if (!record) {
        booking.keep(shootId, folder, minutesSpent);
        tamsel::logLine(folder + QStringLiteral(" is not a shot of ") + shootName(shootId) + QStringLiteral(": ") +
                        minutes::text(booking.kept(shootId, folder)) +
                        QStringLiteral(" minutes kept, not booked to any shot"));
        return std::nullopt;
    }
    const float total = record->minutes.isEmpty() ? minutesSpent : minutesSpent + minutes::read(record->minutes);
    booking.booked(*record, minutes::text(total));
    tamsel::logLine(QStringLiteral("Length of shot was ") + record->minutes + QStringLiteral(" minutes"));
    // A copy: a read may replace the records while the update is stored.
    return *record;
}

QCoro::Task<> MainController::storeAndPush(ShotRecord shot, QString folder, bool pushMetadata)
{
    // The application the record was read under, whatever the settings say now.
    const QString applicationId = booking.recordsApplication();
    // Stored before any script runs: a hung capture application, a quit or
    // a kill cannot lose it.
    co_await sendShotUpdate(shot, applicationId);
    if (pushMetadata)
        co_await pushShotMetadata(folder, shot);
}

QCoro::Task<> MainController::bookKeptTime()
{
    const QString shootId = state.shootIDVal;
    for (const auto& [folder, minutesKept] : booking.takeBookable(shootId)) {
        tamsel::logLine(QStringLiteral("Booking ") + minutes::text(minutesKept) + QStringLiteral(" minutes kept for ") +
                        folder);
        co_await closeShot(folder, minutesKept, syncing());
    }
}

void MainController::bookBeforeQuit()
{
    if (!syncing())
        return;
    const QString folder = booking.activeCaptureDir.isEmpty() ? booking.captureDir : booking.activeCaptureDir;
    const int periods = booking.clock.takePeriods();
    const float minutesSpent = minutes::fromTicks(periods);
    tamsel::logLine(QStringLiteral("Time counter: ") + QString::number(periods) + QStringLiteral(" AND shotCalc is ") +
                    minutes::text(minutesSpent));
    tamsel::logLine(QStringLiteral("Booking the time of ") + folder + QStringLiteral(" on the way out"));
    // Runs up to the outbox's store, which goes on on its own thread.
    QCoro::connect(closeShot(folder, minutesSpent, false), this, [] {});
}

bool MainController::syncing() const
{
    return state.syncRunning;
}

QString MainController::shootName(const QString& shootId) const
{
    for (const ShootRow& row : state.data)
        if (row.value(QStringLiteral("shootIdentifier")) == shootId)
            return row.value(QStringLiteral("shootName"));
    return shootId;
}

void MainController::showSyncedFolder(const QString& name)
{
    const QString shootId = state.shootIDVal;
    if (!booking.hasRecords(shootId) || booking.record(name)) {
        view.setHelloLabel(QStringLiteral("Syncing folder ") + name);
        return;
    }
    QString text = QStringLiteral("Capturing into ") + name + QStringLiteral(", which is not a shot of ") +
                   shootName(shootId) + QStringLiteral(": its time is not booked");
    const float kept = booking.kept(shootId, name);
    if (kept > 0)
        text += QStringLiteral(" (") + minutes::forPeople(kept) + QStringLiteral(" kept so far)");
    view.setHelloLabel(text);
}

void MainController::showCaptureProblem(const ScriptOutcome& outcome)
{
    // Once per kind of problem: the same one at every tick changes nothing.
    const capture::Problem problem = capture::problemOf(process::captureAppName, outcome);
    if (captureProblemShown_ == problem.what)
        return;
    captureProblemShown_ = problem.what;
    // The capture application's own error text is not bounded; the status line is.
    constexpr qsizetype kLongest = 300;
    const QString what =
        problem.what.size() > kLongest ? problem.what.left(kLongest) + QStringLiteral("…") : problem.what;
    view.setHelloLabel(what + QLatin1Char(' ') + problem.fix);
}
