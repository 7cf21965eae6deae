#pragma once

#include <QString>
#include <cstddef>
#include <vector>

struct BackOfficeReply;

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

// The shot records of one reply, in reply order; records whose name is not
// text are left out, as everywhere else.
struct ShotListReading {
    bool ok = false;
    QString error;  // why the shot list cannot be trusted
    std::vector<Shot> shots;
    bool full = false;  // the page is full: shots beyond it are not listed
};

// One page holds at most this many records, and no further page is asked for.
inline constexpr std::size_t kRecordsPerPage = 1000;

// scanField: the record field read into scanValue; empty reads none.
ShotListReading readShotList(const BackOfficeReply& reply, bool layoutA, bool knownB = false,
                             const QString& scanField = {});

// Whether a back-office name can only ever name a folder directly inside a
// parent: not empty, ".", "..", and without "/" or NUL.
bool isSafeFolderName(const QString& name);

}  // namespace shots
