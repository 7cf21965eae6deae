#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "core/Installation.h"
#include "counter/IPAddress.h"

class BackOffice;
class InterfaceSource;

namespace setup {

// How long each check may take before it counts as not answering.
struct CheckLimits {
    std::chrono::milliseconds credentialStore{5000};
    std::chrono::milliseconds backOffice{15000};
    std::chrono::milliseconds captureApplication{8000};
    std::chrono::milliseconds folder{5000};
    std::chrono::milliseconds notifications{5000};
};

// What the checks talk to. Settings and secrets are read from the stores at
// the moment of each check.
struct SetupEnvironment {
    Installation installation;
    BackOffice* backOffice = nullptr;
    const InterfaceSource* interfaces = nullptr;  // the host's when absent
    InterfaceRule interfaceRule = kHostInterfaceRule;
    int counterPort = 1818;
    // Whether a counter server of this process listens at that address and
    // port; the servers launched by the counter button when absent.
    std::function<bool(const QString& address, int port)> counterServedHere;
    CheckLimits limits;
};

// A duration for a sentence: "5 s", "0.3 s".
QString secondsText(std::chrono::milliseconds duration);

}  // namespace setup
