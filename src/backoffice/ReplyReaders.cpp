#include "backoffice/ReplyReaders.h"

#include <QRegularExpression>

namespace backoffice {
namespace {
const QString kLayoutASeparator = QStringLiteral(" ");

const Value& records(const Value& reply)
{
    return member(reply, "records");
}
}  // namespace

QString stripTags(const QString& text)
{
    if (!text.contains(QLatin1Char('<')))
        return text;
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString stripped = text;
    stripped.remove(tag);
    return stripped;
}

QString textIfString(const Value& node)
{
    return isText(node) ? text(node) : QString();
}

ShotNameMatcher::ShotNameMatcher(const QString& captureDir)
    : captureDir_(captureDir), composed_(captureDir.normalized(QString::NormalizationForm_C))
{
}

bool ShotNameMatcher::matches(const QString& name) const
{
    if (name == captureDir_)
        return true;
    return name.normalized(QString::NormalizationForm_C) == composed_;
}

QString shotMetadata(const Value& record, bool layoutA)
{
    if (!layoutA)
        return stripTags(textIfString(member(record, "field_279")));
    // A record without a text first part reads it as empty text, like every
    // other missing member, so that the shot's status and time are still
    // loaded and the next close books onto the right total.
    return textIfString(member(record, "field_1036")) + kLayoutASeparator +
           stripTags(textIfString(member(record, "field_1027.field_1026"))) + kLayoutASeparator +
           stripTags(textIfString(member(record, "field_1106")));
}

QString shotMinutes(const Value& record, bool layoutA)
{
    return textIfString(member(record, layoutA ? "field_1105" : "field_1000"));
}

LoginReading readLogin(const Value& reply)
{
    const Value& user = member(member(reply, "session"), "user");
    LoginReading reading;
    reading.userId = text(member(user, "id"));
    reading.email = text(member(member(member(user, "values"), "field_65"), "email"));
    reading.token = text(member(user, "token"));
    if (user.is_object() && user.contains("token")) {
        Value withoutToken = user;
        withoutToken.erase("token");
        reading.userDescription = description(withoutToken);
    } else {
        reading.userDescription = description(user);
    }
    return reading;
}

QList<ShootEntry> readShoots(const Value& reply)
{
    QList<ShootEntry> entries;
    const auto& all = list(records(reply));
    for (size_t i = 0; i < all.size(); ++i) {
        const Value& name = member(all[i], "field_12");
        if (!isText(name))
            continue;
        ShootEntry entry;
        entry.position = static_cast<qsizetype>(i);
        entry.name = text(name);
        const Value& id = member(all[i], "id");
        if (isText(id))
            entry.identifier = text(id);
        entries.append(std::move(entry));
    }
    return entries;
}

ShotDetailsReading readShotDetails(const Value& reply, const QString& captureDir, bool layoutA)
{
    ShotDetailsReading reading;
    const Value& all = records(reply);
    if (!all.is_array())
        return reading;
    reading.hasRecords = true;
    const ShotNameMatcher matcher(captureDir);
    for (const Value& record : list(all)) {
        const Value& nameNode = member(record, "field_162");
        if (!isText(nameNode))
            continue;
        const QString name = text(nameNode);
        if (!name.isEmpty())
            reading.names.append(name);
        if (!matcher.matches(name))
            continue;

        ShotDetailsMatch match;
        match.recordId = textIfString(member(record, "id"));
        match.shotStatus = textIfString(member(record, "field_486"));
        match.shotMetadata = shotMetadata(record, layoutA);
        match.shotTime = shotMinutes(record, layoutA);
        if (layoutA) {
            match.variantDescriptionText = QString(match.shotMetadata).replace(QLatin1Char(','), QLatin1Char(' '));
            match.variantKeywordText = QString(match.shotMetadata)
                                           .replace(QLatin1Char(' '), QLatin1Char(';'))
                                           .replace(QLatin1Char(','), QLatin1Char(';'));
        } else {
            match.variantDescriptionText = match.shotMetadata;
        }
        reading.matches.push_back(std::move(match));
    }
    return reading;
}

std::optional<ShotKeywordsMatch> readShotKeywords(const Value& reply, const QString& captureDir, bool layoutA)
{
    std::optional<ShotKeywordsMatch> last;
    const ShotNameMatcher matcher(captureDir);
    for (const Value& record : list(records(reply))) {
        const Value& nameNode = member(record, "field_162");
        if (!isText(nameNode) || !matcher.matches(text(nameNode)))
            continue;
        ShotKeywordsMatch match;
        match.shotID = textIfString(member(record, "id"));
        match.shotName = text(nameNode);
        if (!layoutA)
            match.shotKeywords = stripTags(textIfString(member(record, "field_1019")));
        last = std::move(match);
    }
    return last;
}

}  // namespace backoffice
