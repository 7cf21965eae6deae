/*
 * Turns a shot-records reply into a list of shots, or into one sentence on why there is none, and
 * judges whether a shot's name can serve as a folder name. A paged read goes through the same
 * single-reply reader once it is complete, so both kinds give shots by the same rules.
 */
#include "shots/ShotList.h"

#include "backoffice/BackOfficeReply.h"
#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"
#include "backoffice/ShotRecordPages.h"
#include "capture/FolderAnswer.h"
#include "core/Log.h"

namespace shots {

// The tests run in order and the first that fails gives the reason, worded to follow "because" or
// a colon.
QString folderNameProblem(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("it names no folder of its own");
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("it holds a \"/\"");
    if (capture::holdsControlCharacter(name))
        return QStringLiteral("it holds a line break, a tab or another control character");
    // The limit counts bytes, not characters: 128 times "é" is 256 bytes in UTF-8 and is refused.
    if (name.toUtf8().size() > kMaxFolderNameBytes)
        return QStringLiteral("it is longer than a folder name can be (%1 bytes)").arg(kMaxFolderNameBytes);
    return {};
}

QString shownName(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    return QString::fromStdString(tamsel::escapedControls({utf8.constData(), static_cast<std::size_t>(utf8.size())}));
}

ShotListReading readShotList(const BackOfficeReply& reply, bool layoutA, bool knownB, const QString& scanField)
{
    ShotListReading reading;
    if (const QString problem = backoffice::recordsReplyProblem(reply); !problem.isEmpty()) {
        reading.error = QStringLiteral("The shot list could not be read: ") + problem + QLatin1Char('.');
        return reading;
    }
    // The value is dereferenced without a test here, so the check of the reply has to come first.
    const backoffice::Value& records = backoffice::member(*reply.value, "records");
    for (const backoffice::Value& record : backoffice::list(records)) {
        std::optional<backoffice::ShotRecordValues> values = backoffice::readShotRecord(record, layoutA, knownB);
        // A record that cannot be read is passed over without failing the reading, so there may be
        // fewer shots than records.
        if (!values)
            continue;
        Shot shot;
        shot.recordId = std::move(values->id);
        shot.name = std::move(values->name);
        shot.status = std::move(values->status);
        shot.minutes = std::move(values->minutes);
        shot.description = std::move(values->metadata);
        if (!scanField.isEmpty()) {
            // Text is taken as it is and an integer 12 becomes "12"; a missing field leaves
            // scanValue empty.
            const backoffice::Value& code = backoffice::member(record, scanField.toUtf8().constData());
            if (backoffice::isText(code))
                shot.scanValue = backoffice::text(code);
            else if (code.is_number_integer())
                shot.scanValue = QString::number(code.get<long long>());
        }
        reading.shots.push_back(std::move(shot));
    }
    reading.ok = true;
    return reading;
}

ShotListReading readShotList(const backoffice::ShotRecordPages& pages, bool layoutA, bool knownB,
                             const QString& scanField)
{
    // An incomplete read gives no shots, not even those of the pages that came, so a short list is
    // never taken for the whole shoot.
    if (pages.complete())
        return readShotList(pages.reply, layoutA, knownB, scanField);
    ShotListReading reading;
    reading.error = QStringLiteral("The shot list could not be read: ") + pages.failure + QLatin1Char('.');
    return reading;
}

}  // namespace shots
