/*
 * Picks plain values out of parsed back-office JSON for logins, shoots, shot records and errors.
 * Fields are reached through member() and list(), which yield null or empty nodes instead of
 * failing, so a missing field mostly ends up as empty text. The layoutA and knownB flags come from
 * the caller and decide which fields are read; layoutA wins when both are set. No state is kept
 * between calls except in ShotNameMatcher, which holds the name it compares against.
 */
#include "backoffice/ReplyReaders.h"

#include <QLocale>
#include <QRegularExpression>

namespace backoffice {
namespace {
const QString kLayoutASeparator = QStringLiteral(" ");

const Value& records(const Value& reply)
{
    return member(reply, "records");
}
}  // namespace

QString errorMessage(const Value& reply)
{
    // Entries without a usable message are passed over, so an empty first error does not hide a
    // later one.
    for (const Value& error : list(member(reply, "errors"))) {
        const QString message = error.is_string() ? text(error) : text(member(error, "message"));
        if (!message.isEmpty())
            return message;
    }
    return text(member(reply, "message"));
}

bool refusesSession(const BackOfficeReply& reply)
{
    if (reply.status != 401 && reply.status != 403)
        return false;
    // Lower-cased once for the searches below. A reply without JSON gives empty text and so never
    // counts as a session refusal.
    const QString message = reply.value ? errorMessage(*reply.value).toLower() : QString();
    // Must come before the token test: a message naming both an API key and a token is about the
    // key, which a new login would not mend.
    if (message.contains(QLatin1String("api key")))
        return false;
    return message.contains(QLatin1String("token")) || message.contains(QLatin1String("session")) ||
           message.contains(QLatin1String("expired"));
}

bool isUnknownApplication(int status, const Value& reply)
{
    return (status == 400 || status == 404) &&
           errorMessage(reply).contains(QStringLiteral("application"), Qt::CaseInsensitive);
}

QString stripTags(const QString& text)
{
    if (!text.contains(QLatin1Char('<')))
        return text;
    // Needs at least one character between the brackets, so "<>" stays, as does a "<" that is
    // never closed. "<b>Wide</b>" becomes "Wide".
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString stripped = text;
    stripped.remove(tag);
    return stripped;
}

QString textIfString(const Value& node)
{
    return isText(node) ? text(node) : QString();
}

// The composed form is computed once here, so matching many records normalizes only their names.
ShotNameMatcher::ShotNameMatcher(const QString& captureDir)
    : captureDir_(captureDir), composed_(captureDir.normalized(QString::NormalizationForm_C))
{
}

bool ShotNameMatcher::matches(const QString& name) const
{
    if (name == captureDir_)
        return true;
    // An "e" followed by a combining acute accent equals the single character "é" here; letter
    // case still counts.
    return name.normalized(QString::NormalizationForm_C) == composed_;
}

QString shotMetadata(const Value& record, bool layoutA)
{
    // "field_1027.field_1026" below is one key containing a dot, not a path through two objects.
    // Empty parts keep their separators, and the first part is not stripped of tags.
    if (!layoutA)
        return stripTags(textIfString(member(record, "field_279")));
    // A record without a text first part reads it as empty text, like every
    // other missing member, so that the shot's status and time are still
    // loaded and the next close books onto the right total.
    return textIfString(member(record, "field_1036")) + kLayoutASeparator +
           stripTags(textIfString(member(record, "field_1027.field_1026"))) + kLayoutASeparator +
           stripTags(textIfString(member(record, "field_1106")));
}

QString shotMinutes(const Value& record, bool layoutA, bool knownB)
{
    if (knownB && !layoutA)
        return textIfString(member(record, "field_1000"));
    const QString written = textIfString(member(record, "field_1105"));
    if (layoutA || !written.isEmpty())
        return written;
    return textIfString(member(record, "field_1000"));
}

std::optional<float> readTotal(const QString& text)
{
    if (text.isEmpty())
        return 0.0f;
    // Digits, then at most one "." followed by at least one digit.
    qsizetype point = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            continue;
        if (c != u'.' || point >= 0 || i == 0 || i + 1 == text.size())
            return std::nullopt;
        point = i;
    }
    bool number = false;
    const double value = QLocale::c().toDouble(text, &number);
    // Compared as double before narrowing: "100000.001" is refused here, although as a float it
    // would round to exactly 100000.
    if (!number || !(value <= static_cast<double>(kLongestTotal)))
        return std::nullopt;
    return static_cast<float>(value);
}

bool sameTotal(const std::optional<float>& held, const QString& text)
{
    const std::optional<float> other = readTotal(text);
    // Compared as floats, not as text, so "2.5" equals "2.50", and empty text equals a held 0.
    return held && other && *held == *other;
}

HeldTotal heldTotal(const Value& record, bool layoutA, bool knownB)
{
    HeldTotal held;
    const Value& statusNode = member(record, "field_486");
    if (isText(statusNode))
        held.status = text(statusNode);
    const Value& written = member(record, "field_1105");
    // Only null, missing or empty text counts as empty; a number in "field_1105" is a held value
    // and keeps the older field out.
    const bool writtenEmpty =
        written.is_null() || (written.is_string() && written.get_ref<const std::string&>().empty());
    const Value& older = member(record, "field_1000");
    // Application B's field, or the older field while the written one is
    // empty and the older one is there.
    const bool fromOlder = (knownB && !layoutA) || (!layoutA && writtenEmpty && !older.is_null());
    const Value& value = fromOlder ? older : written;
    // With "field_1105" as empty text and no "field_1000", value is that empty text: present, with
    // 0 minutes. With both missing the result stays not present.
    if (value.is_null())
        return held;
    held.present = true;
    // A JSON number 2.5 is kept as the text "2.5" but gets no minutes, since only string values
    // are read as totals.
    held.text = value.is_string() ? textIfString(value) : QString::fromStdString(value.dump());
    if (value.is_string())
        held.minutes = readTotal(held.text);
    return held;
}

QString recordIdOf(const Value& record)
{
    return textIfString(member(record, "id"));
}

LoginReading readLogin(const Value& reply)
{
    const Value& user = member(member(reply, "session"), "user");
    LoginReading reading;
    // text() rather than textIfString(), so a numeric id is accepted as its decimal text.
    reading.userId = text(member(user, "id"));
    reading.email = text(member(member(member(user, "values"), "field_65"), "email"));
    reading.token = text(member(user, "token"));
    if (user.is_object() && user.contains("token")) {
        // Erasing needs a copy because the reply is const; it keeps the token out of the
        // description meant for the log.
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
        // The index counts skipped records too: if the second of three has no text name, the
        // entries get positions 0 and 2.
        entry.position = static_cast<qsizetype>(i);
        entry.name = text(name);
        const Value& id = member(all[i], "id");
        if (isText(id))
            entry.identifier = text(id);
        entries.append(std::move(entry));
    }
    return entries;
}

QString recordsReplyProblem(const BackOfficeReply& reply)
{
    // Must come first, since the checks below dereference reply.value.
    if (!reply.ok())
        return QStringLiteral("no usable answer came from the back office (") + reply.error + QStringLiteral(")");
    // Status 0 passes, as a reply built by success() carries no status until one is set.
    if (reply.status != 0 && (reply.status < 200 || reply.status > 299)) {
        const QString message = errorMessage(*reply.value).simplified().left(200);
        // The message is inserted last, so a "%1" inside it is not taken for a placeholder.
        return QStringLiteral("the back office refused the read (HTTP %1%2)")
            .arg(reply.status)
            .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message);
    }
    if (!records(*reply.value).is_array())
        return QStringLiteral("the back office's answer holds no list of records");
    return {};
}

std::optional<ShotRecordValues> readShotRecord(const Value& record, bool layoutA, bool knownB)
{
    const Value& nameNode = member(record, "field_162");
    if (!isText(nameNode))
        return std::nullopt;
    ShotRecordValues values;
    values.id = textIfString(member(record, "id"));
    values.name = text(nameNode);
    values.status = textIfString(member(record, "field_486"));
    values.minutes = shotMinutes(record, layoutA, knownB);
    values.metadata = shotMetadata(record, layoutA);
    if (layoutA) {
        // replace() works in place, hence the copies. "Wide, night" gives a description with two
        // spaces between the words and the keywords "Wide;;night".
        values.descriptionText = QString(values.metadata).replace(QLatin1Char(','), QLatin1Char(' '));
        values.keywordText = QString(values.metadata)
                                 .replace(QLatin1Char(' '), QLatin1Char(';'))
                                 .replace(QLatin1Char(','), QLatin1Char(';'));
    } else {
        values.descriptionText = values.metadata;
        values.keywordText = stripTags(textIfString(member(record, "field_1019")));
    }
    return values;
}

std::optional<std::vector<ShotRecordValues>> readShotRecords(const Value& reply, bool layoutA, bool knownB)
{
    const Value& all = records(reply);
    // Nothing means there was no list at all; an empty vector means a list without any named
    // record.
    if (!all.is_array())
        return std::nullopt;
    std::vector<ShotRecordValues> read;
    for (const Value& record : list(all))
        if (std::optional<ShotRecordValues> values = readShotRecord(record, layoutA, knownB))
            read.push_back(std::move(*values));
    return read;
}

}  // namespace backoffice
