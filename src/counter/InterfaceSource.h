#pragma once

#include <QString>
#include <sys/socket.h>
#include <vector>

// One entry of the host's interface address list.
struct InterfaceEntry {
    QString name;
    bool hasAddress = false;
    sockaddr_storage address{};
    bool loopback = false;  // the interface carries IFF_LOOPBACK
};

// Hands out the host's interface list (getifaddrs on the real host).
class InterfaceSource {
public:
    virtual ~InterfaceSource() = default;
    // Nothing (empty) when the list cannot be read.
    virtual std::vector<InterfaceEntry> list() const = 0;
};

class SystemInterfaces : public InterfaceSource {
public:
    std::vector<InterfaceEntry> list() const override;
};

// A fixed list, for tests and for hosts where the address is set by hand.
class FixedInterfaces : public InterfaceSource {
public:
    // Adds an IPv4 entry; the address is dotted decimal text.
    FixedInterfaces& add(const QString& name, const QString& ipv4, bool loopback = false);
    FixedInterfaces& addIPv6(const QString& name, const QString& ipv6);
    FixedInterfaces& addWithoutAddress(const QString& name);
    std::vector<InterfaceEntry> list() const override { return entries_; }

private:
    std::vector<InterfaceEntry> entries_;
};

const InterfaceSource& systemInterfaces();
