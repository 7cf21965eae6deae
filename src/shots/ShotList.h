#pragma once

#include <QString>
#include <cstddef>
#include <vector>

struct BackOfficeReply;
namespace backoffice {
struct ShotRecordPages;
}

// A shoot's shots as one shot-records reply gives them. The wrap report and
// the window's shot list read them this one way.
namespace shots {

struct Shot {
    QString recordId;
    QString name;
    QString status;
    QString minutes;  // as the back office holds it
    QString description;
    QString scanValue;  // the installation's scan field, when one is named and holds text or a number
};

// The shot records of a read, in reply order; records whose name is not
// text are left out, as everywhere else.
struct ShotListReading {
    bool ok = false;
    QString error;  // why the shot list cannot be trusted
    std::vector<Shot> shots;
};

// scanField: the record field read into scanValue; empty reads none.
ShotListReading readShotList(const BackOfficeReply& reply, bool layoutA, bool knownB = false,
                             const QString& scanField = {});
// Every page's records; a read that is missing a page is a failure.
ShotListReading readShotList(const backoffice::ShotRecordPages& pages, bool layoutA, bool knownB = false,
                             const QString& scanField = {});

// Why a back-office name cannot be a shot folder the sync can follow: empty,
// ".", "..", a "/", a control character (which no capture-folder answer may
// hold), or longer than a folder name can be; empty when it can.
QString folderNameProblem(const QString& name);
// A name that names a folder directly inside a parent, and only that.
inline bool isSafeFolderName(const QString& name)
{
    return folderNameProblem(name).isEmpty();
}
// The name with its control characters written out as log lines write them,
// for a line of text.
QString shownName(const QString& name);

// The longest folder name, in bytes of UTF-8 (NAME_MAX on macOS and Linux).
inline constexpr qsizetype kMaxFolderNameBytes = 255;

}  // namespace shots
