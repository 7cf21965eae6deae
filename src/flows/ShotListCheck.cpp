// Telling the user about shots added to or taken out of the shoot.
#include "core/Log.h"
#include "flows/MainController.h"
#include "core/Preferences.h"
#include "sync/ShotNotifier.h"

#include <QSet>

void MainController::checkShotList()
{
    if (state.updatedshotNames.isEmpty())
        state.updatedshotNames = Preferences::savedShots();

    // Unchanged lists, the usual case, have nothing to announce.
    if (!state.updatedshotNames.isEmpty() && state.updatedshotNames != state.theShotNames) {
        const QSet<QString> current(state.theShotNames.begin(), state.theShotNames.end());
        const QSet<QString> previous(state.updatedshotNames.begin(), state.updatedshotNames.end());
        // Copies: a notifier may spin the event loop, and replies arriving
        // then may replace the lists.
        const QStringList before = state.updatedshotNames;
        const QStringList now = state.theShotNames;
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

    state.updatedshotNames = state.theShotNames;
    // Writing what the store already holds would only rewrite the file.
    if (Preferences::savedShots() != state.updatedshotNames)
        Preferences::setSavedShots(state.updatedshotNames);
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
