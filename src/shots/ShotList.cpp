#include "shots/ShotList.h"

#include "backoffice/BackOfficeReply.h"
#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"

namespace shots {

bool isSafeFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

ShotListReading readShotList(const BackOfficeReply& reply, bool layoutA, bool knownB, const QString& scanField)
{
    ShotListReading reading;
    if (const QString problem = backoffice::recordsReplyProblem(reply); !problem.isEmpty()) {
        reading.error = QStringLiteral("The shot list could not be read: ") + problem + QLatin1Char('.');
        return reading;
    }
    const backoffice::Value& records = backoffice::member(*reply.value, "records");
    for (const backoffice::Value& record : backoffice::list(records)) {
        const backoffice::Value& name = backoffice::member(record, "field_162");
        if (!backoffice::isText(name))
            continue;
        Shot shot;
        shot.recordId = backoffice::textIfString(backoffice::member(record, "id"));
        shot.name = backoffice::text(name);
        shot.status = backoffice::textIfString(backoffice::member(record, "field_486"));
        shot.minutes = backoffice::shotMinutes(record, layoutA, knownB);
        shot.description = backoffice::shotMetadata(record, layoutA);
        if (!scanField.isEmpty()) {
            const backoffice::Value& code = backoffice::member(record, scanField.toUtf8().constData());
            if (backoffice::isText(code))
                shot.scanValue = backoffice::text(code);
            else if (code.is_number_integer())
                shot.scanValue = QString::number(code.get<long long>());
        }
        reading.shots.push_back(std::move(shot));
    }
    reading.full = records.size() >= kRecordsPerPage;
    reading.ok = true;
    return reading;
}

}  // namespace shots
