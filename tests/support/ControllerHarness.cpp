#include "support/ControllerHarness.h"

#include <stdexcept>

#include "core/CredentialStore.h"
#include "support/Await.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace testing_support {

ControllerHarness::ControllerHarness()
{
    resetSettings();
    installation.backOfficeBaseURL = server.baseURL();
    installation.knownApplicationA.applicationId = kAppA;
    installation.knownApplicationB.applicationId = kAppB;
    CredentialStore& store = CredentialStore::instance();
    if (!await(store.write(installation.knownApplicationA.credentialKey, kKeyA)).isEmpty() ||
        !await(store.write(installation.knownApplicationB.credentialKey, kKeyB)).isEmpty())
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
    // Whatever is still queued ends first, so that no operation outlives the
    // controller it works on.
    (void)settle();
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
    return waitFor([&] { return backOffice->inFlight() == 0 && !controller->operations.busy(); });
}

}  // namespace testing_support
