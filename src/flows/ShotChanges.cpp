// Telling the user about shots added to or taken out of the shoot.
#include "flows/ShotChanges.h"

#include "core/Log.h"
#include "core/MainView.h"
#include "core/Preferences.h"
#include "core/WorkerTask.h"
#include "flows/Services.h"
#include "sync/ShotNotifier.h"

#include <QSet>

ShotChanges::ShotChanges(MainView& view, const Services& services) : view_(view), services_(services) {}

QCoro::Task<> ShotChanges::check(QString shootId, QStringList names)
{
    // Each shoot is compared only with its own list: another shoot's shots
    // are not removals.
    QStringList& previousNames = names_[shootId];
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
            notify(name, QStringLiteral("removed"));
            tamsel::logLine(QStringLiteral(" ") + name + QStringLiteral(" was removed!"));
        }
        for (const QString& name : now) {
            if (previous.contains(name))
                continue;
            notify(name, QStringLiteral("added"));
            tamsel::logLine(QStringLiteral(" ") + name + QStringLiteral(" was added"));
        }
    }

    names_[shootId] = names;
    // Writing what the store already holds would only rewrite the file.
    if (Preferences::savedShots(shootId) == names)
        co_return;
    auto writing = tamsel::onWorker([shootId, names] { return Preferences::setSavedShots(shootId, names); });
    const QString failure = co_await std::move(writing);
    if (failure.isEmpty()) {
        savingFails_ = false;
        co_return;
    }
    tamsel::logLine(QStringLiteral("The shot list was not saved: ") + failure);
    // Said once until a write works again, not at every refresh of the sync.
    if (savingFails_)
        co_return;
    savingFails_ = true;
    view_.inform(
        QStringLiteral("Shot list not saved"),
        QStringLiteral("The shot list of this shoot could not be saved (") + failure +
            QStringLiteral("). Shots added or removed are announced while Tamsel runs, but after a restart they are "
                           "compared with an older list. Check that the settings folder can be written to."));
}

void ShotChanges::notify(const QString& name, const QString& change)
{
    if (!services_.notifier)
        return;
    const QString informative = change == QLatin1String("added")
                                    ? QStringLiteral("You may need to ADD the shot folder")
                                    : QStringLiteral("You may need to REMOVE the shot folder");
    services_.notifier->notify(QStringLiteral("Tamsel Shot Update."), name + QStringLiteral(" was ") + change,
                               informative);
}
