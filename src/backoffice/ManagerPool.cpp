/*
 * Spreads requests over several network managers by counting the requests in flight on each, and
 * adds a manager only when all are full.
 */
#include "backoffice/ManagerPool.h"

#include <QNetworkAccessManager>
#include <algorithm>

ManagerPool::ManagerPool(QObject* owner) : owner_(owner)
{
    managers_.push_back({new QNetworkAccessManager(owner_), 0});
}

QNetworkAccessManager* ManagerPool::take()
{
    auto chosen = std::find_if(managers_.begin(), managers_.end(),
                               [](const Entry& e) { return e.inFlight < kConnectionsPerManager; });
    if (chosen == managers_.end() && size() < kMaxManagers) {
        managers_.push_back({new QNetworkAccessManager(owner_), 0});
        chosen = managers_.end() - 1;
    }
    // With eight managers of six requests each, the 49th request finds no room and queues on the
    // least busy one.
    if (chosen == managers_.end())
        chosen = std::min_element(managers_.begin(), managers_.end(),
                                  [](const Entry& a, const Entry& b) { return a.inFlight < b.inFlight; });
    ++chosen->inFlight;
    return chosen->manager;
}

void ManagerPool::release(QNetworkAccessManager* manager)
{
    for (Entry& e : managers_)
        if (e.manager == manager)
            --e.inFlight;
}
