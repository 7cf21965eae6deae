#pragma once

#include <QString>
#include <map>
#include <optional>

#include "core/Preferences.h"
#include "counter/InterfaceSource.h"

// IPv4 address text to the name of the interface that carries it.
using AddressMap = std::map<QString, QString>;

enum class InterfaceRule { MacOS, Linux };
#ifdef Q_OS_MACOS
inline constexpr InterfaceRule kHostInterfaceRule = InterfaceRule::MacOS;
#else
inline constexpr InterfaceRule kHostInterfaceRule = InterfaceRule::Linux;
#endif

// Which interface to use for a stored "networkPref", and what to store when it
// is absent or empty. On macOS only "en0" to "en16" are honoured, with "en0" as
// the default. Linux names its interfaces otherwise, so there every
// non-loopback name is honoured, and the default is the first non-loopback
// interface that carries an IPv4 address ("en0" when there is none).
QString defaultInterfaceName(InterfaceRule rule, const std::vector<InterfaceEntry>& interfaces);
QString chosenInterfaceName(InterfaceRule rule, const QString& stored, const std::vector<InterfaceEntry>& interfaces);

class IPAddress {
public:
    explicit IPAddress(const InterfaceSource& source = systemInterfaces(), InterfaceRule rule = kHostInterfaceRule);

    // The IPv4 address of the interface chosen in "networkPref", or nothing.
    // Stores the default and posts "PrefsChanged" when the setting is absent or empty.
    std::optional<QString> interfaceAddress();

    Preferences prefs;
    QString interface;

private:
    const InterfaceSource& source_;
    InterfaceRule rule_;
};

// Every IPv4 address of the host with its interface, loopback interfaces left
// out, as the counter's choices; nothing when the list cannot be read or is
// empty.
std::optional<AddressMap> addressMap(const InterfaceSource& source = systemInterfaces());
