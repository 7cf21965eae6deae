#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

#include "backoffice/BackOfficeReply.h"

class BackOffice;

// Every page of a shoot's shot records. The view gives at most 1000 records
// a page and says in "total_pages" how many pages there are; a list that is
// missing a page is no list of the shoot's shots, so a read either brings
// them all or fails. A first page that gives no count is the whole list only
// when it is not full.
namespace backoffice {

struct PageLimits {
    // 100,000 shots: far beyond any shoot, and a bound on the requests of one read.
    int maxPages = 100;
    // Each page within this, beyond the back-office client's own limits;
    // zero: those alone.
    std::chrono::milliseconds perPage{0};
    // No page is asked for once the read has taken this long.
    std::chrono::milliseconds total{300000};
};

struct ShotRecordPages {
    // Every page's records under "records", in page order; when a page
    // failed, that page's reply, and when a limit ended the read, a failure.
    BackOfficeReply reply;
    int pagesRead = 0;   // pages that came as lists of records
    int totalPages = 0;  // as the first page gave it
    QString failure;     // why not every page came; empty when they all did

    bool complete() const { return failure.isEmpty(); }
};

QCoro::Task<ShotRecordPages> readShotRecordPages(BackOffice& office, QString applicationId, QString token,
                                                 QString shootId, PageLimits limits = {});

// The page count a shot-records reply gives: "total_pages" as a whole number
// (or its text) of at least 1; nothing when it gives none that can be read.
std::optional<int> totalPagesOf(const BackOfficeReply& reply);

}  // namespace backoffice
