#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

struct Services;

// The sync's look at the capture folder while another operation holds the
// queue (a panel, an alert that asks something, a slow save): nothing changes
// but the note of each folder it was seen in and from when, so that the tick
// owed meanwhile books each of those stretches to its own folder. It owns the
// folders seen since the latest pass, whether a pass or a look is under way,
// and when the latest pass asked. Needs: the scripts of the outside things
// and what it asks the sync (Asks).
class FolderWatch : public QObject {
    Q_OBJECT
public:
    struct Step {
        QString folder;
        qint64 at = 0;
    };
    struct Asks {
        std::function<bool()> syncing;
        // The folder of the sync's latest pass; empty before its first.
        std::function<QString()> passFolder;
        // The shot clock's now.
        std::function<qint64()> now;
    };

    FolderWatch(const Services& services, Asks asks, QObject* parent = nullptr);

    // A sync starts at `at`: nothing seen yet.
    void restart(qint64 at);
    // Looks once, unless a pass or a look is under way or no pass has found
    // a folder yet.
    void lookWhileBusy();
    // A pass runs: no look beside it.
    void passBegins() { passRunning_ = true; }
    void passEnds() { passRunning_ = false; }
    // For a pass that asked at askedAt: the folders seen since the previous
    // pass, oldest first, each seen before askedAt. Forgets them.
    std::vector<Step> take(qint64 askedAt);

private:
    void seen(const QString& name, qint64 at);

    const Services& services_;
    Asks asks_;
    bool passRunning_ = false;
    bool looking_ = false;
    // Each folder the capture application moved to since the latest pass,
    // with the moment it was first seen there.
    std::vector<Step> steps_;
    qint64 lastPassAskedAt_ = 0;
};
