// Shot folder creation: one empty folder per shot of the selected shoot, in a
// parent folder the user picks.
#include <sys/stat.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"
#include "backoffice/ShotRecordPages.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/MainController.h"
#include "shots/ShotList.h"

namespace {
using shots::isSafeFolderName;

// Each page of the shot records within this.
constexpr std::chrono::milliseconds kPageLimit{30000};

struct Creation {
    enum class Result { created, existed, failed };
    Result result = Result::created;
    QString reason;  // why it failed
};

// Creates one folder without intermediate folders. Only a folder that is
// there already counts as existing; anything else that stops it is a failure.
Creation createFolder(const QString& parent, const QString& name)
{
    if (!isSafeFolderName(name))
        return {Creation::Result::failed, QStringLiteral("cannot be used as a folder name")};
    const QByteArray path = QFile::encodeName(parent + name);
    if (::mkdir(path.constData(), 0777) == 0)
        return {};
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        return {Creation::Result::existed, {}};
    return {Creation::Result::failed, QString::fromLocal8Bit(std::strerror(error))};
}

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

QCoro::Task<> MainController::createShotFolders()
{
    if (state.shootIDVal.isEmpty()) {
        tamsel::logLine(QString::number(state.data.size()));
        if (state.data.size() > 1)
            view.inform(QStringLiteral("Please select shoot"),
                        QStringLiteral("First click on the shoot name that you would like to create folders for."));
        else
            view.inform(QStringLiteral("Please Login"),
                        QStringLiteral("Please login before attempting to create folders"));
        co_return;
    }
    const QString applicationId = Preferences::clientID();
    backoffice::PageLimits limits;
    limits.perPage = kPageLimit;
    auto fetching =
        backoffice::readShotRecordPages(*services.backOffice, applicationId, session.token(), state.shootIDVal, limits);
    const backoffice::ShotRecordPages pages = co_await std::move(fetching);
    // An error answer is no shoot without shots, and a list missing a page
    // is not the shoot's: nothing is created, and nothing is reported as done.
    if (!pages.complete()) {
        tamsel::logLine("No data returned");
        tamsel::logLine(QStringLiteral("No shot folders created: ") + pages.failure);
        const QString why = QStringLiteral("The shot list of this shoot could not be read: ") + pages.failure +
                            QStringLiteral(". No folders were created.");
        view.inform(QStringLiteral("Shot list not available"), why);
        co_return;
    }
    // The names are taken once: the panel's count, the folders and the
    // totals all come from this one read.
    const QStringList names = shotFolderNames(*pages.reply.value);
    const int total = static_cast<int>(names.size());

    const QString title = QStringLiteral("Please select the folder to create your shot folders. We will be creating ") +
                          QString::number(total) + QStringLiteral(" shot folders.");
    const std::optional<QString> parent = co_await view.chooseFolder(title);
    if (!parent)
        co_return;

    state.shotFoldersParent[state.shootIDVal] = *parent;
    const QString base = *parent + QLatin1Char('/');
    int created = 0, existed = 0;
    QStringList failures;
    for (const QString& name : names) {
        const Creation creation = createFolder(base, name);
        switch (creation.result) {
        case Creation::Result::created: ++created; break;
        case Creation::Result::existed:
            ++existed;
            tamsel::logLine(QStringLiteral("Ooops! Something went wrong: The folder \"") + name +
                            QStringLiteral("\" already exists"));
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
        view.setHelloLabel(QString::number(created) + QStringLiteral(" folders created, ") + QString::number(existed) +
                           QStringLiteral(" already existed, ") + QString::number(failures.size()) +
                           QStringLiteral(" failed."));
        const QString why = QString::number(failures.size()) + QStringLiteral(" of ") + QString::number(total) +
                            QStringLiteral(" folders could not be created in ") + *parent + QStringLiteral(":\n") +
                            listed.join(QLatin1Char('\n'));
        view.inform(QStringLiteral("Some shot folders could not be created"), why);
    } else if (created == total) {
        view.setHelloLabel(QStringLiteral("Success! all shot folders were created."));
    } else if (created > 0) {
        view.setHelloLabel(QString::number(created) + QStringLiteral(" folders created & ") + QString::number(existed) +
                           QStringLiteral(" already existed."));
    } else {
        view.setHelloLabel(QStringLiteral("All folders previously existed! None created."));
    }
}
