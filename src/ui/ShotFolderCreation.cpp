// Shot folder creation: one empty folder per shot of the selected shoot, in a
// parent folder the user picks.
#include "core/Log.h"
#include "core/MainController.h"
#include "core/Preferences.h"
#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// A back-office name may only ever name a folder inside the chosen parent.
bool isSafeFolderName(const QString& name)
{
    // A slash would make the name a path, as in "../x", and a null character would end the C
    // string early, so that "a", null, "b" would create "a".
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Creates one folder without intermediate folders; the reason on failure.
QString createFolder(const QString& parent, const QString& name)
{
    if (!isSafeFolderName(name))
        return QStringLiteral("\"") + name + QStringLiteral("\" cannot be used as a folder name");
    // The parent must already end in a slash, which shotFoldersResponse adds; encodeName gives the
    // bytes that file names use on this system.
    const QByteArray path = QFile::encodeName(parent + name);
    // The process's umask narrows the 0777. A folder that is already there makes mkdir fail too,
    // with EEXIST, and is left as it is.
    if (::mkdir(path.constData(), 0777) == 0)
        return {};
    return QStringLiteral("The folder \"") + name + QStringLiteral("\" couldn't be created: ") +
           QString::fromLocal8Bit(std::strerror(errno));
}
}  // namespace

void MainController::folderButtonClicked()
{
    // Without a shoot there is nothing to ask the back office for, so every way through this block
    // ends in an alert and sends no request.
    if (state.shootIDVal.isEmpty()) {
        tamsel::logLine(QString::number(state.data.size()));
        if (state.data.size() > 1)
            view.showAlert(QStringLiteral("Please select shoot"),
                           QStringLiteral("First click on the shoot name that you would like to create folders for."));
        else
            view.showAlert(QStringLiteral("Please Login"),
                           QStringLiteral("Please login before attempting to create folders"));
        return;
    }
    services.backOffice->send(
        services.backOffice->shotRecordsRequest(Preferences::clientID(), state.token, state.shootIDVal), this,
        [this](const BackOfficeReply& reply) { shotFoldersResponse(reply); });
    // The response appends to this list, so the names of an earlier click have to be gone before
    // it adds its own.
    state.shotNames.clear();
}

void MainController::shotFoldersResponse(const BackOfficeReply& reply)
{
    if (!reply.ok()) {
        tamsel::logLine("No data returned");
    } else {
        for (const auto& record : backoffice::list(backoffice::member(*reply.value, "records"))) {
            const auto& name = backoffice::member(record, "field_162");
            // Records whose name is missing, empty or not text are passed over: of 12 records with
            // one unnamed, the panel below announces 11 folders.
            if (backoffice::isText(name) && !backoffice::text(name).isEmpty())
                state.shotNames << backoffice::text(name);
        }
    }

    const int total = static_cast<int>(state.shotNames.size());
    const auto parent = view.chooseFolder(
        QStringLiteral("Please select the folder to create your shot folders. We will be creating ") +
        QString::number(total) + QStringLiteral(" shot folders."));
    // Without a chosen folder nothing is created and the label keeps its text.
    if (!parent)
        return;

    const QString base = *parent + QLatin1Char('/');
    int created = 0;
    for (const QString& name : state.shotNames) {
        // One failure does not stop the rest; its reason goes to the log only. If two shots share
        // a name, the second mkdir fails, so created stays below total.
        const QString failure = createFolder(base, name);
        if (failure.isEmpty())
            ++created;
        else
            tamsel::logLine(QStringLiteral("Ooops! Something went wrong: ") + failure);
    }

    if (created == total)
        view.setHelloLabel(QStringLiteral("Success! all shot folders were created."));
    else if (created > 0)
        view.setHelloLabel(QString::number(created) + QStringLiteral(" folders created & ") +
                           QString::number(total - created) + QStringLiteral(" already existed."));
    else
        view.setHelloLabel(QStringLiteral("All folders previously existed! None created."));
}
