// Tamsel's counter server, as the button starts it, for the load benchmark:
// the chosen interface mapped to 127.0.0.1, a free port, and either the
// capture folder override set to FOLDER or, with --no-override, no override,
// so that every connection needs the capture application's folder (the
// osascript found on PATH).
//
// Writes "PORT <n>" to standard error. Each line on standard input is
// answered on standard error with "CPU <microseconds>", the process's user
// and system time so far; the server ends with standard input. Its log lines
// go to standard output.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "core/Preferences.h"
#include "counter/CounterServer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER | --no-override\n", argv[0]);
        return 2;
    }
    const bool override = std::strcmp(argv[1], "--no-override") != 0;
    QCoreApplication app(argc, argv);
    Preferences::openStore();
    Preferences::setNetwork(QStringLiteral("en0"));
    Preferences::setCapFolder(override ? QString::fromLocal8Bit(argv[1]) : QString());

    FixedInterfaces interfaces;
    interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    counterServer server(counterServer::Options{0, &interfaces, nullptr});
    const auto address = server.waitUntilStarted();
    if (!address)
        return 1;
    std::fprintf(stderr, "PORT %d\n", address->port());

    char request[64];
    while (std::fgets(request, sizeof request, stdin)) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long long us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                             usage.ru_stime.tv_usec;
        std::fprintf(stderr, "CPU %lld\n", us);
    }
    server.stop();
    return 0;
}
