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

// Whether a back-office name can only ever name a folder directly inside a
// parent: not empty, ".", "..", and without "/" or NUL.
bool isSafeFolderName(const QString& name);

}  // namespace shots
