#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/BackOfficeReply.h"
#include "backoffice/Json.h"

// What the window takes from each kind of back-office reply, read without
// touching the window, so that every reply can be read in isolation.
namespace backoffice {

// Removes every match of "<[^>]+>" in one pass; entities, line breaks and
// surrounding white space stay.
QString stripTags(const QString& text);

// The back office's own words in an error reply: the first message of
// "errors" (objects with "message", or plain texts), else "message", else
// empty text.
QString errorMessage(const Value& reply);

// Whether a 401 or 403 speaks of the session ("Invalid token", "Session
// expired"), which a new login mends, as against a refused REST API key.
bool refusesSession(const BackOfficeReply& reply);

// Whether an error reply says that the back office knows no application by
// the id it was sent: a 400 or 404 whose message speaks of the application.
bool isUnknownApplication(int status, const Value& reply);

// The text of a node that holds a string; empty text for any other node.
QString textIfString(const Value& node);

// A shot record's content description: the stripped "field_279", or in
// layout A its three parts joined with one space each.
QString shotMetadata(const Value& record, bool layoutA);
// The minutes booked on a shot record, as text, read from the field that the
// shot update writes: "field_1105" in layout A, "field_1000" for application
// B, and for any other application "field_1105", or "field_1000" while
// "field_1105" is empty.
QString shotMinutes(const Value& record, bool layoutA, bool knownB);

// The one reader of a shot's total, wherever one is added to or shown:
// plain decimal text only, digits with at most one "." between digits
// ("2.5", "12", "0.083333336"). The empty text is 0, as a new record's
// field is empty. Anything else is no total: signs, spaces, thousands
// separators, exponents, hex, "nan", "inf", and totals above kLongestTotal
// minutes, where a float no longer adds one 5-second period within a second.
inline constexpr float kLongestTotal = 100000.0f;
std::optional<float> readTotal(const QString& text);
// Whether a total held and one written as text are the same, each read as
// readTotal reads it; never when either is no total.
bool sameTotal(const std::optional<float>& held, const QString& text);

// The total a record holds in the field the shot update adds to (chosen as
// shotMinutes chooses it), as it is held.
struct HeldTotal {
    // The member is there; a missing (or null) member is no total, not 0.
    bool present = false;
    // As held: the text, or a value that is not text as its JSON.
    QString text;
    // The total when text reads as one (readTotal).
    std::optional<float> minutes;
    // "field_486" when the record has it as text.
    std::optional<QString> status;

    // "Complete" is written only to a record whose status is there and empty.
    bool wantsComplete() const { return status && status->isEmpty(); }
};
HeldTotal heldTotal(const Value& record, bool layoutA, bool knownB);
// The record's own "id" when it is text; empty otherwise.
QString recordIdOf(const Value& record);

// Login reply: "session"."user".
struct LoginReading {
    QString userId;               // "id"
    QString email;                // "values"."field_65"."email"
    QString token;                // "token"
    std::string userDescription;  // the user without its "token", for the log
};
LoginReading readLogin(const Value& reply);

// Shoot-list reply: one entry per record whose "field_12" is a string.
struct ShootEntry {
    qsizetype position = 0;  // index of the record in "records"
    QString name;
    std::optional<QString> identifier;  // "id" when it is a string
};
QList<ShootEntry> readShoots(const Value& reply);

// Shot-records reply: every record whose "field_162" is a string, in reply
// order; nothing when "records" is not an array.
struct ShotRecordValues {
    QString id;  // "id" when it is a string
    QString name;
    QString status;
    QString minutes;
    QString metadata;
    QString descriptionText;  // what goes into the variants' content description
    QString keywordText;      // what goes into the variants' keywords
};
// One shot record; nothing when its name is not text (such a record is left
// out everywhere).
std::optional<ShotRecordValues> readShotRecord(const Value& record, bool layoutA, bool knownB);
std::optional<std::vector<ShotRecordValues>> readShotRecords(const Value& reply, bool layoutA, bool knownB);

// Why a reply to a read of records cannot be taken as a list of records: it
// failed, its status is not 2xx (an error with a JSON body is no empty list),
// or it holds no "records" list. Empty text when it can.
QString recordsReplyProblem(const BackOfficeReply& reply);

// Shot names are equal when their canonical compositions are: folder names
// often come back decomposed from the file system.
class ShotNameMatcher {
public:
    explicit ShotNameMatcher(const QString& captureDir);
    bool matches(const QString& name) const;

private:
    QString captureDir_;
    QString composed_;
};

}  // namespace backoffice
