#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

class MainView;
struct Services;

// Telling the user about shots added to or taken out of a shoot: each read of
// a shoot's records is compared with that shoot's list as of its previous
// check (or, the first time, as saved), the changes notified, and the list
// saved. It owns each shoot's names and whether saving them fails.
// Needs: the window (the alert when a save fails) and the notifier of the
// outside things (none: nothing is notified).
class ShotChanges {
public:
    ShotChanges(MainView& view, const Services& services);

    // Announces the shots added and removed since the shoot's previous list,
    // and saves this one; a save that fails is told once until one works.
    QCoro::Task<> check(QString shootId, QStringList names);
    // The shoot's names as of its latest check.
    QStringList namesOf(const QString& shootId) const { return names_.value(shootId); }

private:
    void notify(const QString& name, const QString& change);

    MainView& view_;
    const Services& services_;
    QMap<QString, QStringList> names_;
    // The latest write of a shoot's shot list failed (and was told).
    bool savingFails_ = false;
};
