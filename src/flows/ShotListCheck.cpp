// Telling the user about shots added to or taken out of the shoot.
#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/MainController.h"
#include "sync/ShotNotifier.h"

#include <QSet>

void MainController::checkShotList(const QString& shootId, const QStringList& names)
{
    // Each shoot is compared only with its own list: another shoot's shots
    // are not removals.
    QStringList& previousNames = state.updatedshotNames[shootId];
    if (previousNames.isEmpty())
        previousNames = Preferences::savedShots(shootId);

    // Unchanged lists, the usual case, have nothing to announce.
    if (!previousNames.isEmpty() && previousNames != names) {
        const QSet<QString> current(names.begin(), names.end());
        const QSet<QString> previous(previousNames.begin(), previousNames.end());
        // Copies: a notifier may spin the event loop, and replies arriving
        // then may replace the lists.
        const QStringList before = previousNames;
        const QStringList now = names;
        for (const QString& name : before) {
            if (current.contains(name))
                continue;
            notifyShotChange(name, QStringLiteral("removed"));
            tamsel::logLine(QStringLiteral(" ") + name + QStringLiteral(" was removed!"));
        }
        for (const QString& name : now) {
            if (previous.contains(name))
                continue;
            notifyShotChange(name, QStringLiteral("added"));
            tamsel::logLine(QStringLiteral(" ") + name + QStringLiteral(" was added"));
        }
    }

    state.updatedshotNames[shootId] = names;
    // Writing what the store already holds would only rewrite the file.
    if (Preferences::savedShots(shootId) != names)
        Preferences::setSavedShots(shootId, names);
}

void MainController::notifyShotChange(const QString& name, const QString& change)
{
    if (!services.notifier)
        return;
    const QString informative = change == QLatin1String("added")
                                    ? QStringLiteral("You may need to ADD the shot folder")
                                    : QStringLiteral("You may need to REMOVE the shot folder");
    services.notifier->notify(QStringLiteral("Tamsel Shot Update."), name + QStringLiteral(" was ") + change,
                              informative);
}
