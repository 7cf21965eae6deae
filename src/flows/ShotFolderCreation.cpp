// Shot folder creation: one empty folder per shot of the selected shoot, in a
// parent folder the user picks.
#include "flows/ShotFolderCreation.h"

#include <sys/stat.h>

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>

#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"
#include "backoffice/ShotRecordPages.h"
#include "capture/ScriptRunner.h"
#include "core/Log.h"
#include "core/MainView.h"
#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "flows/Services.h"
#include "shots/CaptureParent.h"
#include "shots/CaptureTree.h"
#include "shots/ShotList.h"

namespace {
// How long the capture application may take to name its folder for the panel.
constexpr std::chrono::milliseconds kParentQuestionLimit{5000};

// Each page of the shot records within this.
constexpr std::chrono::milliseconds kPageLimit{30000};

// The defaults mean success, so createFolder can return {} for a folder it has just made.
struct Creation {
    enum class Result { created, existed, failed };
    Result result = Result::created;
    QString reason;  // why it failed
};

// Creates one folder without intermediate folders. Only a folder that is
// there already counts as existing; anything else that stops it is a failure.
Creation createFolder(const QString& parent, const QString& name)
{
    if (const QString problem = shots::folderNameProblem(name); !problem.isEmpty())
        return {Creation::Result::failed, QStringLiteral("cannot be a shot folder: ") + problem};
    const QByteArray path = QFile::encodeName(parent + name);
    if (::mkdir(path.constData(), 0777) == 0)
        return {};
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {Creation::Result::existed, {}};
    return {Creation::Result::failed, QString::fromLocal8Bit(std::strerror(error))};
}

// Keeps the reply's order and its duplicates: a name listed twice is created the first time and
// counts as existed the second. Records without a non-empty text in field_162 are left out, and so
// out of the total too.
QStringList shotFolderNames(const backoffice::Value& reply)
{
    QStringList names;
    for (const auto& record : backoffice::list(backoffice::member(reply, "records"))) {
        const auto& name = backoffice::member(record, "field_162");
        if (backoffice::isText(name) && !backoffice::text(name).isEmpty())
            names << backoffice::text(name);
    }
    return names;
}
}  // namespace

ShotFolderCreation::ShotFolderCreation(MainView& view, const Services& services, Asks asks)
    : view_(view), services_(services), asks_(std::move(asks))
{
}

QCoro::Task<> ShotFolderCreation::create()
{
    const QString shootId = asks_.selectedShoot();
    if (shootId.isEmpty()) {
        const int rows = asks_.shootRows();
        tamsel::logLine(QString::number(rows));
        if (rows > 1)
            view_.inform(QStringLiteral("Please select shoot"),
                         QStringLiteral("First click on the shoot name that you would like to create folders for."));
        else
            view_.inform(QStringLiteral("Please Login"),
                         QStringLiteral("Please login before attempting to create folders"));
        co_return;
    }
    const QString applicationId = Preferences::clientID();
    backoffice::PageLimits limits;
    limits.perPage = kPageLimit;
    auto fetching =
        backoffice::readShotRecordPages(*services_.backOffice, applicationId, asks_.token(), shootId, limits);
    const backoffice::ShotRecordPages pages = co_await std::move(fetching);
    // An error answer is no shoot without shots, and a list missing a page
    // is not the shoot's: nothing is created, and nothing is reported as done.
    if (!pages.complete()) {
        tamsel::logLine("No data returned");
        tamsel::logLine(QStringLiteral("No shot folders created: ") + pages.failure);
        const QString why = QStringLiteral("The shot list of this shoot could not be read: ") + pages.failure +
                            QStringLiteral(". No folders were created.");
        view_.inform(QStringLiteral("Shot list not available"), why);
        co_return;
    }
    // The names are taken once: the panel's count, the folders and the
    // totals all come from this one read.
    const QStringList names = shotFolderNames(*pages.reply.value);
    const int total = static_cast<int>(names.size());

    const QString title = QStringLiteral("Please select the folder to create your shot folders. We will be creating ") +
                          QString::number(total) + QStringLiteral(" shot folders.");
    // The panel opens where this shoot's folders were last made, else beside
    // the capture application's folder.
    QString startIn = parents_.value(shootId);
    if (startIn.isEmpty())
        startIn = asks_.listParent(shootId);
    if (startIn.isEmpty()) {
        const ScriptRunner& scripts = services_.scripts ? *services_.scripts : ScriptRunner::standard();
        auto finding = shots::findCaptureParent(scripts, process::captureAppName, kParentQuestionLimit);
        const shots::CaptureParent found = co_await std::move(finding);
        startIn = found.path;
    }
    const std::optional<QString> parent = co_await view_.chooseFolder(title, startIn);
    if (!parent)
        co_return;

    // The shoot selected once the panel has answered.
    const QString chosenFor = asks_.selectedShoot();
    parents_[chosenFor] = *parent;
    asks_.parentChosen(chosenFor, *parent);
    const QString base = *parent + QLatin1Char('/');
    // A folder there under another Unicode form of its name is the shot's.
    auto listing = shots::foldersByKeyWithin(*parent);
    const std::optional<QHash<QString, QString>> listed = co_await std::move(listing);
    QSet<QString> there;
    if (listed)
        for (auto it = listed->keyBegin(); it != listed->keyEnd(); ++it)
            there.insert(*it);
    int created = 0, existed = 0;
    QStringList failures;
    for (const QString& name : names) {
        const bool known = there.contains(shots::nameKey(name));
        const Creation creation = known ? Creation{Creation::Result::existed, {}} : createFolder(base, name);
        if (creation.result == Creation::Result::created)
            there.insert(shots::nameKey(name));
        switch (creation.result) {
        case Creation::Result::created: ++created; break;
        case Creation::Result::existed:
            ++existed;
            tamsel::logLine(QStringLiteral("The folder \"") + name + QStringLiteral("\" is there already"));
            break;
        case Creation::Result::failed:
            failures << QStringLiteral("\"") + name + QStringLiteral("\": ") + creation.reason;
            tamsel::logLine(QStringLiteral("Ooops! Something went wrong: The folder \"") + name +
                            QStringLiteral("\" couldn't be created: ") + creation.reason);
            break;
        }
    }

    if (!failures.isEmpty()) {
        constexpr int kListed = 20;
        QStringList listed = failures.mid(0, kListed);
        if (failures.size() > kListed)
            listed << QStringLiteral("and %1 more (see the log)").arg(failures.size() - kListed);
        view_.setHelloLabel(QString::number(created) + QStringLiteral(" folders created, ") + QString::number(existed) +
                            QStringLiteral(" already existed, ") + QString::number(failures.size()) +
                            QStringLiteral(" failed."));
        const QString why = QString::number(failures.size()) + QStringLiteral(" of ") + QString::number(total) +
                            QStringLiteral(" folders could not be created in ") + *parent + QStringLiteral(":\n") +
                            listed.join(QLatin1Char('\n'));
        view_.inform(QStringLiteral("Some shot folders could not be created"), why);
    } else if (created == total) {
        view_.setHelloLabel(QStringLiteral("Success! all shot folders were created."));
    } else if (created > 0) {
        view_.setHelloLabel(QString::number(created) + QStringLiteral(" folders created & ") +
                            QString::number(existed) + QStringLiteral(" already existed."));
    } else {
        view_.setHelloLabel(QStringLiteral("All folders previously existed! None created."));
    }
}
