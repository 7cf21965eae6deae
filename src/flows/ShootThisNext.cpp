// "Shoot This Next": the capture application is sent to a shot's folder,
// made first when it is missing. The sync then follows the change at its
// next pass and closes the previous shot as it closes any other.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <utility>

#include "capture/CaptureProblem.h"
#include "capture/CaptureScripts.h"
#include "capture/FolderAnswer.h"
#include "core/Log.h"
#include "core/OperationQueue.h"
#include "flows/MetadataPush.h"
#include "flows/ProcessValues.h"
#include "flows/Services.h"
#include "flows/SessionFlow.h"
#include "flows/ShotFolderCreation.h"
#include "flows/ShotListFlow.h"
#include "shots/CaptureTree.h"
#include "shots/ShotList.h"

namespace {
QString problemText(const QString& application, const ScriptOutcome& outcome)
{
    if (outcome.kind == ScriptOutcome::Kind::error)
        tamsel::logLine(QStringLiteral("error: ") + outcome.error);
    const capture::Problem problem = capture::problemOf(application, outcome);
    return problem.fix.isEmpty() ? problem.what : problem.what + QLatin1Char(' ') + problem.fix;
}

// The folder at path, made when missing; the reason when it cannot be.
QString ensureFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0777) == 0)
        return {};
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameFolder(const QString& a, const QString& b)
{
    return shots::nameKey(QDir::cleanPath(a)) == shots::nameKey(QDir::cleanPath(b));
}
}  // namespace

void ShotListFlow::shootThisNextPressed(const QString& name)
{
    // Presses while one waits for its turn are one: the newest wins.
    const bool oneWaits = !nextShot_.isEmpty();
    nextShot_ = name;
    if (oneWaits || operations_.busy())
        showMessage(name + QStringLiteral(" is next: Shoot This Next waits for its turn."));
    if (oneWaits)
        return;
    operations_.enqueue(this, [this] {
        const QString next = std::exchange(nextShot_, QString());
        return shootThisNext(next);
    });
}

void ShotListFlow::cancelShootThisNext()
{
    if (!nextShot_.isEmpty())
        tamsel::logLine(QStringLiteral("Shoot This Next: ") + nextShot_ + QStringLiteral(" not sent"));
    nextShot_.clear();
    if (shootNextCancel_)
        shootNextCancel_->store(true);
}

QCoro::Task<> ShotListFlow::shootThisNext(QString name)
{
    if (name.isEmpty())
        co_return;  // a Stop or a Logout took it back
    const QString application = process::captureAppName;
    // A capture application that did not answer the operation before gets a
    // short bound; otherwise it is asked with the usual one.
    const bool hungBefore = metadata_.hung();
    metadata_.askAgain();
    // Refused before any folder is made or script runs: the sync could not
    // follow the capture application into such a folder.
    if (const QString problem = shots::folderNameProblem(name); !problem.isEmpty()) {
        showMessage(QStringLiteral("“") + shots::shownName(name) + QStringLiteral("” cannot be a shot folder: ") +
                    problem + QStringLiteral("; nothing sent."));
        co_return;
    }
    const ScriptCancel cancel = newScriptCancel();
    shootNextCancel_ = cancel;
    auto outOfTime = std::make_shared<bool>(false);
    QTimer bound;
    bound.setSingleShot(true);
    if (hungBefore) {
        QObject::connect(&bound, &QTimer::timeout, [cancel, outOfTime] {
            *outOfTime = true;
            cancel->store(true);
        });
        bound.start(hungLimit_);
    }
    // Why a script of this press did not run to its end, if one did not.
    const auto interrupted = [&]() -> std::optional<QString> {
        if (*outOfTime) {
            metadata_.markHung();
            const QString limit = QString::number(static_cast<double>(hungLimit_.count()) / 1000.0);
            return QStringLiteral("Not sent to ") + name +
                   QStringLiteral(": the capture application did not answer within ") + limit +
                   QStringLiteral(" s, as before.");
        }
        if (cancel->load())
            return QStringLiteral("Shoot This Next stopped: not sent to ") + name + QLatin1Char('.');
        return std::nullopt;
    };

    // 1. The parent: where this shoot's folders were created, or the one that
    //    holds the capture application's current capture folder.
    QString parent = folders_.parentOf(session_.selected());
    if (parent.isEmpty()) {
        const QString question = capture::captureFolderScript(application);
        const ScriptOutcome answer = co_await metadata_.run(question, cancel);
        if (const std::optional<QString> why = interrupted()) {
            showMessage(*why);
            co_return;
        }
        const ScriptOutcome current = capture::folderAnswer(answer);
        if (!current.hasText()) {
            showMessage(QStringLiteral("Not sent to ") + name + QStringLiteral(": ") +
                        problemText(application, current));
            co_return;
        }
        parent = shots::captureParentOf(*current.text);
        if (parent.isEmpty()) {
            showMessage(QStringLiteral("Not sent to ") + name +
                        QStringLiteral(": the capture application's capture folder is not a folder path."));
            co_return;
        }
    }
    // 2. The folder, made when it is missing. One already there under
    //    another Unicode form of the name (macOS gives names back
    //    decomposed) is the shot's: never a second one beside it.
    QString onDisk = name;
    auto listing = shots::foldersByKeyWithin(parent);
    const std::optional<QHash<QString, QString>> folders = co_await std::move(listing);
    if (folders && folders->contains(shots::nameKey(name)))
        onDisk = folders->value(shots::nameKey(name));
    const QString folder = parent + QLatin1Char('/') + onDisk;
    const QString why = ensureFolder(folder);
    if (!why.isEmpty()) {
        showMessage(QStringLiteral("The folder ") + folder + QStringLiteral(" could not be made: ") + why);
        co_return;
    }

    // 3. The sync knows the folder it is leaving, so that the time so far
    //    is that shot's even before the sync's first pass.
    if (asks_.syncing() && asks_.passFolder().isEmpty())
        co_await asks_.pass();

    // 4. The capture application told to capture into it.
    const QString script = capture::setCapturesScript(application, folder);
    tamsel::logLine(QStringLiteral("Shoot This Next: ") + folder);
    const ScriptOutcome set = co_await metadata_.run(script, cancel);
    if (const std::optional<QString> why = interrupted()) {
        showMessage(*why);
        co_return;
    }
    if (set.kind != ScriptOutcome::Kind::result) {
        showMessage(QStringLiteral("The capture application did not take ") + name + QStringLiteral(": ") +
                    problemText(application, set));
        co_return;
    }

    // 5. Confirmed by asking the capture folder back.
    const QString question = capture::captureFolderScript(application);
    const ScriptOutcome answer = co_await metadata_.run(question, cancel);
    if (const std::optional<QString> why = interrupted()) {
        showMessage(*why);
        co_return;
    }
    const ScriptOutcome asked = capture::folderAnswer(answer);
    if (!asked.hasText()) {
        showMessage(QStringLiteral("Sent to ") + name +
                    QStringLiteral(", but the capture application did not confirm it: ") +
                    problemText(application, asked));
        co_return;
    }
    if (!sameFolder(*asked.text, folder)) {
        showMessage(QStringLiteral("The capture application is capturing into ") + *asked.text +
                    QStringLiteral(", not into ") + folder + QLatin1Char('.'));
        co_return;
    }
    showMessage(QStringLiteral("Capturing into ") + name +
                (asks_.syncing() ? QStringLiteral(": the sync books the previous shot at its next pass.")
                                 : QStringLiteral(".")));
    capturing_ = name;
    capturingAtPass_ = asks_.passes();
    lineFollowsCapture_ = true;
    Q_EMIT shotChosen(name);
}
