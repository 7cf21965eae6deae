#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <functional>

class MainView;
struct Services;

// Shot folder creation: one empty folder per shot of the selected shoot, in a
// parent folder the user picks (the folder button). It owns where each
// shoot's folders were last created, which the Shot List and "Shoot This
// Next" then use. Needs: the window (alerts, the folder panel, the status
// line), the back office and the scripts of the outside things, and what it
// asks the other flows (Asks).
class ShotFolderCreation {
public:
    struct Asks {
        // The session's selected shoot (empty: none) and how many rows its
        // shoot table shows.
        std::function<QString()> selectedShoot;
        std::function<int()> shootRows;
        std::function<QString()> token;
        // The Shot List's folder of captures for the shoot, once it is read.
        std::function<QString(const QString& shootId)> listParent;
        // The shoot's folders are now made in parent.
        std::function<void(const QString& shootId, const QString& parent)> parentChosen;
    };

    ShotFolderCreation(MainView& view, const Services& services, Asks asks);

    QCoro::Task<> create();
    // Where the shoot's folders were last created; empty when not this run.
    QString parentOf(const QString& shootId) const { return parents_.value(shootId); }

private:
    MainView& view_;
    const Services& services_;
    Asks asks_;
    QMap<QString, QString> parents_;
};
