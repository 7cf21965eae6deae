/*
 * Gives settings, keyring, fake server and client matching values: the Client ID and App ID stored
 * first are the ones the server is told to accept, and the client is built on the server's own
 * address. Construction throws when the keyring, the capture folder or, off macOS, the
 * notification service name cannot be had. The environment handed to the checks points into this
 * object.
 */
#include "support/SetupWorld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <stdexcept>

#include "core/CredentialStore.h"
#include "core/Preferences.h"
#include "support/CounterClient.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace testing_support {

SetupWorld::SetupWorld()
{
    // Comes before the Client ID and network are set, which a later reset would undo.
    resetSettings();
    CredentialStore& store = CredentialStore::instance();
    if (!await(store.remove(QStringLiteral("knownApplicationA"))).isEmpty() ||
        !await(store.remove(QStringLiteral("knownApplicationB"))).isEmpty() || !storeAppID(kAppID).isEmpty())
        throw std::runtime_error("the test keyring refused the App ID");
    Preferences::setClientID(kClientID);
    Preferences::setNetwork(QStringLiteral("en0"));

    server.setApplication(kClientID.toStdString(), kAppID.toStdString());
    // The record's field_162 and the capture folder made below share the name "Look 01".
    server.setShotRecords("shoot-1", nlohmann::json::array({{{"id", "rec-1"}, {"field_162", "Look 01"}}}));
    installation.backOfficeBaseURL = server.baseURL();
    installation.supportAddress = kSupport;
    backOffice = std::make_unique<BackOffice>(installation);

    if (!captures.isValid() || !QDir().mkpath(captureFolder(QStringLiteral("Look 01"))))
        throw std::runtime_error("no capture folder");
    standIn.setCaptureFolder(captureFolder(QStringLiteral("Look 01")) + QLatin1Char('/'));

    interfaces.add(QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true)
        .add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    counterPort = freeLoopbackPort();
#ifndef Q_OS_MACOS
    notifications = std::make_unique<NotificationSink>();
    if (!notifications->isRegistered())
        throw std::runtime_error("the notification service name is taken on the test bus");
#endif
}

// The body runs before any member is destroyed, so the fake server can still answer what is in
// flight.
SetupWorld::~SetupWorld()
{
    // A request waiting on a socket that never answers fails once it closes.
    for (const int fd : sockets)
        ::close(fd);
    (void)waitFor([&] { return backOffice->inFlight() == 0; });
}

// Holds raw pointers to the client and the interfaces, so it must not outlive this world.
setup::SetupEnvironment SetupWorld::environment()
{
    setup::SetupEnvironment environment;
    environment.installation = installation;
    environment.backOffice = backOffice.get();
    environment.interfaces = &interfaces;
    environment.interfaceRule = InterfaceRule::Linux;
    environment.counterPort = counterPort;
    environment.counterServedHere = [](const QString&, int) { return false; };
    environment.limits = limits;
    return environment;
}

QString SetupWorld::captureFolder(const QString& name) const
{
    return captures.filePath(QStringLiteral("Capture/") + name);
}

// Without an accept call the system still completes connections into the queue, so a client
// connects and then waits. The caller owns the descriptor; put in `sockets`, it is closed by the
// destructor.
int listenWithoutAnswering(int port, std::uint32_t host)
{
    const int fd = tcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(host);
    // A failed socket skips bind and listen, and has nothing to close.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace testing_support
