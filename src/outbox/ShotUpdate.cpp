/*
 * Builds the request body, with the status only for completed shots.
 */
#include "outbox/ShotUpdate.h"

QMap<QString, QString> ShotUpdate::fields() const
{
    QMap<QString, QString> body{{timeField, minutes}};
    if (complete)
        body.insert(kStatusField, kComplete);
    return body;
}
