/*
 * Wires a controller, journal and outbox to a fake back office server, so that tests can run whole
 * flows through the event loop. The constructor returns once the journal is loaded and the outbox
 * idle; a test then usually calls logIn(), whose session supplies the defaults for book() and
 * entriesOf(). Work goes on in the background after those calls, and settle() waits for it to end.
 * The harness owns the services that the controller reaches through plain pointers.
 */
#include "support/ControllerHarness.h"

#include <stdexcept>

#include "core/CredentialStore.h"
#include "core/Preferences.h"
#include "support/Await.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace testing_support {

ControllerHarness::ControllerHarness(delivery::RetryTiming retries)
{
    // Comes before the services are built, so that none of them starts from settings left by an
    // earlier test.
    resetSettings();
    installation.backOfficeBaseURL = server.baseURL();
    installation.knownApplicationA.applicationId = kAppA;
    installation.knownApplicationB.applicationId = kAppB;
    CredentialStore& store = CredentialStore::instance();
    // An empty answer counts as success. The second key is not written if the first one is
    // refused.
    if (!await(store.write(installation.knownApplicationA.credentialKey, kKeyA)).isEmpty() ||
        !await(store.write(installation.knownApplicationB.credentialKey, kKeyB)).isEmpty())
        throw std::runtime_error("the test keyring refused the known applications' keys");

    backOffice = std::make_unique<BackOffice>(installation);
    journalStore = std::make_unique<ledger::JournalStore>(journalPath());
    journal = std::make_unique<ledger::Journal>(*journalStore);
    journal->open();
    outbox = std::make_unique<Delivery>(*backOffice, *journal, retries);
    Services services;
    services.installation = installation;
    services.backOffice = backOffice.get();
    services.notifier = &notifier;
    services.journal = journal.get();
    services.outbox = outbox.get();
    controller = std::make_unique<MainController>(view, std::move(services));
    // Opening completes in the event loop, so the constructor waits here; otherwise a test could
    // book into a journal that is not loaded yet.
    if (!waitFor([&] { return journal->loaded() && outbox->idle(); }))
        throw std::runtime_error("the outbox did not open");
}

void ControllerHarness::logIn(const QString& token, const QString& applicationId)
{
    // Only a null id falls back to the preferences; an empty but non-null one is used as given.
    // book() differs: there both fall back to the session.
    const QString application = applicationId.isNull() ? Preferences::clientID() : applicationId;
    controller->session().begin({QStringLiteral("user-") + token, QStringLiteral("studio@example.com")}, application,
                                token);
    // The outbox is handed its session separately, and only after begin(), since forOutbox() draws
    // on the session just begun.
    outbox->setSession(controller->session().forOutbox());
}

qint64 ControllerHarness::book(const QString& recordId, const QString& shotName, int periods,
                               const QString& applicationId, const BackOfficeUser& owner, const QString& shootId)
{
    const BackOfficeUser& user = owner.isEmpty() ? controller->session().user() : owner;
    const QString application = applicationId.isEmpty() ? controller->session().applicationId() : applicationId;
    // The entry is opened and closed in one go, then the outbox is resumed to take it up. The id
    // comes back without waiting for delivery; call settle() before checking the outcome.
    const qint64 id = journal->begin({user, application, shootId, shootId, shotName});
    journal->close(id, periods, {recordId, shotName}, ledger::JournalEntry::KeptReason::none);
    outbox->resume();
    return id;
}

delivery::RetryTiming ControllerHarness::fastRetries()
{
    delivery::RetryTiming timing;
    timing.first = std::chrono::milliseconds(40);
    timing.longest = std::chrono::milliseconds(320);
    timing.jitter = 0;
    timing.retryAfterSecond = std::chrono::milliseconds(100);
    return timing;
}

ControllerHarness::~ControllerHarness()
{
    // Whatever is still queued ends first, so that no operation outlives the
    // controller it works on.
    (void)settle();
    // Replies still in flight must not reach a destroyed controller.
    controller.reset();
    // Reverse order of construction: the outbox refers to the journal and the back office, and the
    // journal to its store, so each goes before what it was built on.
    outbox.reset();
    journal.reset();
    journalStore.reset();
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
    // The three conditions must hold in the same check, because work ending in one place can start
    // more in another: a reply may let an operation continue.
    return waitFor([&] { return backOffice->inFlight() == 0 && !controller->operations().busy() && outbox->idle(); });
}

std::vector<ledger::JournalEntry> ControllerHarness::entriesOf(const QString& shootId)
{
    // Before a login the session has no application, so the preferences name it. A failed read
    // gives an empty list, just like a shoot without entries.
    const QString application =
        controller->session().applicationId().isEmpty() ? Preferences::clientID()
                                                        : controller->session().applicationId();
    return await(journal->readShoot(application, shootId)).value_or(std::vector<ledger::JournalEntry>());
}

std::optional<ledger::JournalEntry> ControllerHarness::entry(qint64 id)
{
    // Entries the journal still holds are found whatever their shoot. Others are read back from
    // shoot-1 and shoot-2 alone, so an id booked under another shoot gives nothing once it is no
    // longer held.
    if (const ledger::JournalEntry* held = journal->find(id))
        return *held;
    for (const QString& shoot : {QStringLiteral("shoot-1"), QStringLiteral("shoot-2")})
        for (const ledger::JournalEntry& found : entriesOf(shoot))
            if (found.id == id)
                return found;
    return std::nullopt;
}

}  // namespace testing_support
