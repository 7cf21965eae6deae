// The sync pass: follows the capture folder and closes the shot of a folder
// that was left, or of the current one on a stop or logout.
#include "capture/CaptureCountFeed.h"
#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "flows/ProcessValues.h"
#include "sync/Minutes.h"
#include "sync/PathNames.h"

QCoro::Task<> MainController::syncPass()
{
    // The counter's answer stands in for asking only while a phone keeps
    // polling: one published since the previous tick. An older one may name a
    // folder the capture application has long left.
    const QString serverDir = serverCaptureDir::takeFresh().value_or(QString());
    if (serverDir.isEmpty()) {
        const QString script = capture::captureFolderScript(process::captureAppName);
        const ScriptOutcome outcome = co_await services.scripts->runAsync(script);
        if (outcome.hasText()) {
            capture::countForWindow(*outcome.text);
            const QString name = lastPathComponent(*outcome.text);
            view.setHelloLabel(QStringLiteral("Syncing folder ") + name);
            state.captureDir = name;
            tamsel::logLine(QStringLiteral("Cap from loop ") + name);
        } else if (outcome.kind == ScriptOutcome::Kind::error) {
            tamsel::logLine(QStringLiteral("error: ") + outcome.error);
        }
    } else {
        capture::countForWindow(serverDir);
        const QString name = lastPathComponent(serverDir);
        view.setHelloLabel(QStringLiteral("Syncing folder ") + name);
        state.captureDir = name;
        tamsel::logLine(QStringLiteral("Cap from server ") + state.captureDir);
    }

    const bool finalPass = process::finalSyncPass == QLatin1String("true");
    const bool closes = (!state.activeCaptureDir.isEmpty() && state.activeCaptureDir != state.captureDir) || finalPass;
    if (closes) {
        const float booked = minutes::fromTicks(state.timeCounter);
        tamsel::logLine(QStringLiteral("Time counter: ") + QString::number(state.timeCounter) +
                        QStringLiteral(" AND shotCalc is ") + minutes::text(booked));
        const float total = state.shotTime.isEmpty() ? booked : booked + minutes::read(state.shotTime);
        state.shotTime = minutes::text(total);
        tamsel::logLine(QStringLiteral("Length of shot was ") + state.shotTime + QStringLiteral(" minutes"));
        state.loopTimer = 0;
        state.incrementTimer = 0;
        state.timeCounter = 0;

        tamsel::logLine(QStringLiteral("CAPTURE FOLDER HAS CHANGED from ") + state.activeCaptureDir +
                        QStringLiteral(" to ") + state.captureDir);
        if (finalPass)
            tamsel::logLine("RUNNING last shot block");
        co_await pushShotMetadata(state.activeCaptureDir);
        co_await sendShotUpdate();
    }

    state.activeCaptureDir = state.captureDir;
    process::lastCaptureDir = state.captureDir;
}
