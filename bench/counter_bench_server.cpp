// Tamsel's counter server, as the button starts it, for the load benchmark:
// the capture folder override set to FOLDER, the chosen interface mapped to
// 127.0.0.1, a free port. Writes "PORT <n>" to standard error and serves
// until standard input ends. Its log lines go to standard output.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>

#include "core/Preferences.h"
#include "counter/CounterServer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    Preferences::openStore();
    Preferences::setNetwork(QStringLiteral("en0"));
    Preferences::setCapFolder(QString::fromLocal8Bit(argv[1]));

    FixedInterfaces interfaces;
    interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    counterServer server(counterServer::Options{0, &interfaces, nullptr});
    const auto address = server.waitUntilStarted();
    if (!address)
        return 1;
    std::fprintf(stderr, "PORT %d\n", address->port());
    std::fflush(stderr);

    char ignored[64];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    server.stop();
    return 0;
}
