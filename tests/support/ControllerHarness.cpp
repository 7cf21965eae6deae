#include "support/ControllerHarness.h"

#include "core/CredentialStore.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

#include <stdexcept>

namespace testing_support {

ControllerHarness::ControllerHarness()
{
    resetSettings();
    installation.backOfficeBaseURL = server.baseURL();
    installation.knownApplicationA.applicationId = kAppA;
    installation.knownApplicationB.applicationId = kAppB;
    CredentialStore& store = CredentialStore::instance();
    if (!store.write(installation.knownApplicationA.credentialKey, kKeyA).isEmpty() ||
        !store.write(installation.knownApplicationB.credentialKey, kKeyB).isEmpty())
        throw std::runtime_error("the test keyring refused the known applications' keys");

    backOffice = std::make_unique<BackOffice>(installation);
    Services services;
    services.installation = installation;
    services.backOffice = backOffice.get();
    services.notifier = &notifier;
    controller = std::make_unique<MainController>(view, std::move(services));
}

ControllerHarness::~ControllerHarness()
{
    // Replies still in flight must not reach a destroyed controller.
    controller.reset();
    backOffice.reset();
}

BackOfficeReply ControllerHarness::fetch(const BackOfficeRequest& request)
{
    std::optional<BackOfficeReply> result;
    backOffice->send(request, backOffice.get(), [&](const BackOfficeReply& reply) { result = reply; });
    if (!waitFor([&] { return result.has_value(); }))
        throw std::runtime_error("no reply from the fake back office");
    return *result;
}

bool ControllerHarness::settle()
{
    return waitFor([&] { return backOffice->inFlight() == 0; });
}

}  // namespace testing_support
