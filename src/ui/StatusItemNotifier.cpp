#include "ui/StatusItemNotifier.h"

#include "ui/StatusItem.h"

void StatusItemNotifier::notify(const QString& title, const QString& subtitle, const QString& informativeText)
{
    // The same body as the freedesktop notification: subtitle, then the text.
    item_.showMessage(title, subtitle + QLatin1Char('\n') + informativeText);
}
