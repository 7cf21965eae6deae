#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Preferences.h"
#include "counter/IPAddress.h"
#include "counter/InterfaceSource.h"
#include "setup/Checks.h"

namespace setup {
namespace {
const QString kInterfaceFix = QStringLiteral(
    "Connect this computer to the studio's network, then choose its address in Tamsel → Preferences (Network "
    "address).");

QString ipv4Text(const InterfaceEntry& entry)
{
    const auto* address = reinterpret_cast<const sockaddr_in*>(&entry.address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// 0 when the port can be listened on at that address, else the errno.
int tryListen(const QString& address, int port)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &socketAddress.sin_addr) != 1)
        return EINVAL;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return errno;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // As the counter server sets it, so that connections of an earlier
    // server still closing do not count as a taken port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int error = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(fd, 1) != 0)
        error = errno;
    ::close(fd);
    return error;
}
}  // namespace

QCoro::Task<CheckResult> checkCounter(SetupEnvironment environment)
{
    const InterfaceSource& source = environment.interfaces ? *environment.interfaces : systemInterfaces();
    const std::vector<InterfaceEntry> interfaces = source.list();
    if (interfaces.empty())
        co_return CheckResult::failed(QStringLiteral("The network interfaces of this computer could not be read."),
                                      kInterfaceFix);

    const QString name = chosenInterfaceName(environment.interfaceRule, Preferences::network(), interfaces);
    bool exists = false;
    QString address;
    for (const InterfaceEntry& entry : interfaces) {
        if (entry.name != name)
            continue;
        exists = true;
        // The last one, as the counter server takes it.
        if (entry.hasAddress && entry.address.ss_family == AF_INET)
            address = ipv4Text(entry);
    }
    if (!exists)
        co_return CheckResult::failed(
            QStringLiteral("The network interface ") + name + QStringLiteral(" does not exist on this computer."),
            kInterfaceFix);
    if (address.isEmpty())
        co_return CheckResult::failed(
            QStringLiteral("The network interface ") + name + QStringLiteral(" has no IPv4 address."), kInterfaceFix);

    const QString where = address + QLatin1Char(':') + QString::number(environment.counterPort);
    if (environment.counterServedHere && environment.counterServedHere(address, environment.counterPort))
        co_return CheckResult::passed(QStringLiteral("This Tamsel serves the counter at ") + where +
                                      QStringLiteral(" (") + name + QStringLiteral(")."));
    const int error = tryListen(address, environment.counterPort);
#ifdef Q_OS_MACOS
    // macOS, like the BSDs, lets a socket with SO_REUSEADDR bind one address
    // while another program listens on every address (0.0.0.0) at the same
    // port: the bind above succeeds, and two servers would share the port.
    // Binding the wildcard itself, with SO_REUSEADDR, fails there only when
    // another socket holds the wildcard (beside one that holds a single
    // other address it succeeds). On Linux the bind above already fails.
    if (error == 0 && tryListen(QStringLiteral("0.0.0.0"), environment.counterPort) == EADDRINUSE)
        co_return CheckResult::failed(
            QStringLiteral("Another program already uses port ") + QString::number(environment.counterPort) +
                QStringLiteral(" on every address of this computer, ") + where + QStringLiteral(" included."),
            QStringLiteral("Quit the program that holds port ") + QString::number(environment.counterPort) +
                QStringLiteral(" (perhaps another Tamsel)."));
#endif
    if (error == EADDRINUSE)
        co_return CheckResult::failed(
            QStringLiteral("Another program already uses ") + where + QStringLiteral("."),
            QStringLiteral("Quit the program that holds port ") + QString::number(environment.counterPort) +
                QStringLiteral(" (perhaps another Tamsel), or choose another address in Tamsel → Preferences "
                               "(Network address)."));
    if (error != 0)
        co_return CheckResult::failed(QStringLiteral("The counter cannot listen at ") + where + QStringLiteral(": ") +
                                          QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral("."),
                                      QStringLiteral("Choose another address in Tamsel → Preferences (Network "
                                                     "address)."));
    co_return CheckResult::passed(QStringLiteral("The counter can listen at ") + where + QStringLiteral(" (") + name +
                                  QStringLiteral(")."));
}

}  // namespace setup
