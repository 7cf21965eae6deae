#pragma once

#include <netinet/in.h>
#include <cstdint>

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "backoffice/BackOffice.h"
#include "counter/InterfaceSource.h"
#include "setup/SetupEnvironment.h"
#include "support/CaptureStandIn.h"
#include "support/FakeBackOffice.h"
#ifndef Q_OS_MACOS
#include "support/NotificationSink.h"
#endif

namespace testing_support {

// Everything the setup checks look at, set up so that every check passes:
// fresh settings with a Client ID, the App ID in the test keyring, a fake back
// office that knows both, the capture application stand-in capturing into a
// folder that exists, the interface "en0" at 127.0.0.1 with a free port for
// the counter, and (off macOS, whose notifications need no service) a
// notification service on the session bus. A test breaks one piece to see its
// row turn red.
struct SetupWorld {
    static inline const QString kClientID = QStringLiteral("5e1f2a3b4c5d6e7f80912a3b");
    static inline const QString kAppID = QStringLiteral("9d8c7b6a-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    static inline const QString kSupport = QStringLiteral("help@studio.test");

    SetupWorld();
    // Waits for the back office's replies still in flight.
    ~SetupWorld();
    SetupWorld(const SetupWorld&) = delete;
    SetupWorld& operator=(const SetupWorld&) = delete;

    setup::SetupEnvironment environment();
    QString captureFolder(const QString& name) const;

    FakeBackOffice server;
    Installation installation;
    std::unique_ptr<BackOffice> backOffice;
    CaptureStandIn standIn;
    QTemporaryDir captures;
    FixedInterfaces interfaces;
    int counterPort = 0;
#ifndef Q_OS_MACOS
    std::unique_ptr<NotificationSink> notifications;
#endif
    setup::CheckLimits limits;
    std::vector<int> sockets;  // held open by a test; closed first on the way out
};

// A socket listening on 127.0.0.1 (or the IPv4 address given in host order)
// at port that accepts nothing: connections wait in its queue, and requests
// are never answered. -1 when the port is taken.
int listenWithoutAnswering(int port, std::uint32_t address = INADDR_LOOPBACK);

}  // namespace testing_support
