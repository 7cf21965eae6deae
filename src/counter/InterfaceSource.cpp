/*
 * Produces interface lists, either copied from the system through getifaddrs or assembled by hand.
 * Both yield the same entries, one per address, so an interface can occur several times.
 */
#include "counter/InterfaceSource.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::vector<InterfaceEntry> SystemInterfaces::list() const
{
    std::vector<InterfaceEntry> entries;
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0)
        return entries;
    for (ifaddrs* it = head; it; it = it->ifa_next) {
        InterfaceEntry entry;
        entry.name = QString::fromUtf8(it->ifa_name);
        entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        // The system may list an interface without an address; its entry keeps hasAddress false
        // and zeroed storage.
        if (it->ifa_addr) {
            entry.hasAddress = true;
            // The copy length follows the family: reading a whole sockaddr_storage could run past
            // the source, and a plain sockaddr would cut off an IPv6 address.
            const size_t length = it->ifa_addr->sa_family == AF_INET    ? sizeof(sockaddr_in)
                                  : it->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                        : sizeof(sockaddr);
            std::memcpy(&entry.address, it->ifa_addr, length);
        }
        entries.push_back(entry);
    }
    // The entries hold copies of name and address, so the list can go.
    freeifaddrs(head);
    return entries;
}

FixedInterfaces& FixedInterfaces::add(const QString& name, const QString& ipv4, bool loopback)
{
    InterfaceEntry entry;
    entry.name = name;
    entry.hasAddress = true;
    entry.loopback = loopback;
    // sockaddr_storage is large and aligned enough for any family's structure, so it can be filled
    // in through this view.
    auto* in = reinterpret_cast<sockaddr_in*>(&entry.address);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, ipv4.toUtf8().constData(), &in->sin_addr);
    entries_.push_back(entry);
    return *this;
}

FixedInterfaces& FixedInterfaces::addIPv6(const QString& name, const QString& ipv6)
{
    InterfaceEntry entry;
    entry.name = name;
    entry.hasAddress = true;
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&entry.address);
    in6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, ipv6.toUtf8().constData(), &in6->sin6_addr);
    entries_.push_back(entry);
    return *this;
}

FixedInterfaces& FixedInterfaces::addWithoutAddress(const QString& name)
{
    // With hasAddress left false, the IPv4 searches skip this entry.
    InterfaceEntry entry;
    entry.name = name;
    entries_.push_back(entry);
    return *this;
}

const InterfaceSource& systemInterfaces()
{
    // Built on first use and kept until the program exits, so callers may hold the reference.
    static const SystemInterfaces system;
    return system;
}
