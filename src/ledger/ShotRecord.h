#pragma once

#include <QString>

// One shot of the shoot as the back office's records give it, with the
// totals booked since.
struct ShotRecord {
    QString id;
    QString name;
    QString status;
    QString minutes;          // the shot's whole total, as text
    QString metadata;         // the content description
    QString keywordText;      // what goes into its variants' keywords
    QString descriptionText;  // what goes into its variants' content description
};
