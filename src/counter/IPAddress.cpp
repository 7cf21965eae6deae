/*
 * Turns the stored network setting into an interface name, and that name into an IPv4 address from
 * the host's list. An absent setting is first filled with the platform's default.
 */
#include "counter/IPAddress.h"

#include "core/PrefsNotifier.h"

#include <netdb.h>
#include <netinet/in.h>

namespace {
bool isIPv4(const InterfaceEntry& entry)
{
    return entry.hasAddress && entry.address.ss_family == AF_INET;
}

QString numericHost(const InterfaceEntry& entry)
{
    char host[NI_MAXHOST] = {};
    // NI_NUMERICHOST gives the address as digits, without a name lookup.
    getnameinfo(reinterpret_cast<const sockaddr*>(&entry.address), sizeof(sockaddr_in), host, sizeof host, nullptr,
                0, NI_NUMERICHOST);
    return QString::fromUtf8(host);
}

bool isLoopbackName(const QString& name, const std::vector<InterfaceEntry>& interfaces)
{
    for (const auto& entry : interfaces)
        if (entry.name == name && entry.loopback)
            return true;
    return false;
}
}  // namespace

QString defaultInterfaceName(InterfaceRule rule, const std::vector<InterfaceEntry>& interfaces)
{
    if (rule == InterfaceRule::Linux)
        for (const auto& entry : interfaces)
            if (isIPv4(entry) && !entry.loopback)
                return entry.name;
    return QStringLiteral("en0");
}

QString chosenInterfaceName(InterfaceRule rule, const QString& stored, const std::vector<InterfaceEntry>& interfaces)
{
    if (rule == InterfaceRule::MacOS) {
        // "en16" is kept, while "en17" or "en01" matches no round and becomes "en0".
        for (int n = 1; n <= 16; ++n)
            if (stored == QStringLiteral("en%1").arg(n))
                return stored;
        return QStringLiteral("en0");
    }
    // A stored name that is missing from the list is kept too; interfaceAddress then finds no
    // entry and returns nothing.
    if (!stored.isEmpty() && !isLoopbackName(stored, interfaces))
        return stored;
    return defaultInterfaceName(rule, interfaces);
}

IPAddress::IPAddress(const InterfaceSource& source, InterfaceRule rule) : source_(source), rule_(rule) {}

std::optional<QString> IPAddress::interfaceAddress()
{
    // One snapshot serves both the default and the search, so they can't disagree.
    const std::vector<InterfaceEntry> interfaces = source_.list();
    if (Preferences::network().isEmpty()) {
        Preferences::setNetwork(defaultInterfaceName(rule_, interfaces));
        // Posted after the store, so that listeners read the new value.
        PrefsNotifier::post();
    }
    interface = chosenInterfaceName(rule_, Preferences::network(), interfaces);

    std::optional<QString> result;
    for (const auto& entry : interfaces)
        if (isIPv4(entry) && entry.name == interface)
            result = numericHost(entry);
    return result;
}

std::optional<AddressMap> addressMap(const InterfaceSource& source)
{
    const std::vector<InterfaceEntry> interfaces = source.list();
    // Only an empty list gives nothing; a host with just loopback gives an empty map.
    if (interfaces.empty())
        return std::nullopt;
    // Keyed by address, so an interface with two IPv4 addresses appears twice.
    AddressMap map;
    // A loopback address is not offered: no phone can reach it, and the
    // counter would not take it.
    for (const auto& entry : interfaces)
        if (isIPv4(entry) && !entry.loopback)
            map[numericHost(entry)] = entry.name;
    return map;
}
