#pragma once

#include <vector>

class QNetworkAccessManager;
class QObject;

// The HTTP clients of one back office. A QNetworkAccessManager opens at most
// six connections to a host and queues every further request behind them, so
// six requests stalled by the server would hold back all later ones until
// their time-outs. A request therefore goes to a manager with a connection to
// spare, and another manager is made when none has one, up to a bound.
class ManagerPool {
public:
    static constexpr int kConnectionsPerManager = 6;
    static constexpr int kMaxManagers = 8;

    explicit ManagerPool(QObject* owner);

    // The manager for one more request, counted on it until release().
    QNetworkAccessManager* take();
    void release(QNetworkAccessManager* manager);

    int size() const { return static_cast<int>(managers_.size()); }

private:
    struct Entry {
        QNetworkAccessManager* manager;
        int inFlight;
    };
    QObject* owner_;
    std::vector<Entry> managers_;
};
