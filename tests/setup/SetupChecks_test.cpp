/*
 * Breaks a working setup one piece at a time and checks which row of the setup check reports it,
 * with what text and what fix. A test changes a SetupWorld or the Preferences, takes an
 * environment from that world and hands it to runChecks(), which waits for the run to end and
 * returns its rows. The credential store instance is shared by the whole process, so a swapped one
 * has to be cleared before the next world is built. The last tests give rows straight to the
 * report and run no check.
 */
#include "setup/SetupChecks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/LogFile.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "setup/SetupReport.h"
#include "support/CounterClient.h"
#include "support/FailingCredentialStore.h"
#include "support/SetupWorld.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using setup::Check;
using setup::CheckResult;
using testing_support::SetupWorld;
using Mark = CheckResult::Mark;

namespace {
// run() only starts the checks; waitFor() then waits until none is running. The rows are returned
// by value, so they outlive the SetupChecks object, which ends here. A timeout is noted with
// EXPECT because ASSERT cannot be used in a function that returns a value, and the caller still
// gets the rows there are.
setup::CheckResults runChecks(setup::SetupEnvironment environment)
{
    setup::SetupChecks checks(std::move(environment));
    checks.run();
    EXPECT_TRUE(testing_support::waitFor([&] { return !checks.running(); }));
    return checks.results();
}

// One line per check in the order of kAllChecks, with mark, title, found and fix. It is streamed
// into failed expectations, so that a wrong mark shows the whole run and not just one row.
std::string describe(const setup::CheckResults& results)
{
    std::string text;
    for (const Check check : setup::kAllChecks) {
        const CheckResult& result = results[setup::indexOf(check)];
        text += (setup::markWord(result.mark) + QLatin1Char(' ') + setup::checkTitle(check) + QStringLiteral(": ") +
                 result.found + QStringLiteral(" / ") + result.fix + QLatin1Char('\n'))
                    .toStdString();
    }
    return text;
}

// Answers after an hour: a keyring waiting behind an unlock prompt nobody sees.
struct SilentStore : CredentialStore {
    // The timer lives in the coroutine's frame, and the event loop keeps running while the
    // coroutine is suspended. Other checks can therefore finish while a store call waits here.
    static QCoro::Task<> anHour()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::hours(1));
        co_await timer;
    }
    // Were the hour ever over, the answer would be "absent", which gives another row than silence
    // does. The expected "did not answer within" can thus come only from the time limit of the
    // check.
    QCoro::Task<ReadResult> read(QString) override
    {
        co_await anHour();
        co_return ReadResult::absent();
    }
    QCoro::Task<QString> write(QString, QString) override
    {
        co_await anHour();
        co_return QString();
    }
    QCoro::Task<QString> remove(QString) override
    {
        co_await anHour();
        co_return QString();
    }
};

// Both stores are at namespace scope because setInstance() is given a bare pointer: they have to
// outlive every round of the test that installs them.
testing_support::FailingCredentialStore unreachableStore("no secret service on the session bus");
SilentStore silentStore;

// Sets the store for one scope and clears it on the way out, also when a failed ASSERT leaves the
// scope early.
struct StoreSwap {
    explicit StoreSwap(CredentialStore* store) { CredentialStore::setInstance(store); }
    ~StoreSwap() { CredentialStore::setInstance(nullptr); }
};

// One fault of the setup, and the row it must turn red.
struct Fault {
    std::string name;
    std::function<void(SetupWorld&)> breakIt;
    Check check;
    // Matched with contains(), so ports and temporary paths, which differ from run to run, can be
    // left out.
    QString found;                    // a part of what the row reports
    QString fix;                      // a part of its fix
    // Any row that is neither the broken one nor listed here is expected to pass. A fault that
    // leaves this out claims that no other check depends on the broken piece.
    std::vector<Check> skipped = {};  // rows that cannot be made without the broken piece
};

// Built on the first call and kept from then on. The entries capture nothing and get their world
// as an argument, so one table serves all rounds.
const std::vector<Fault>& faults()
{
    static const std::vector<Fault> all = {
        {"credential store unreachable",
         [](SetupWorld&) { CredentialStore::setInstance(&unreachableStore); },
         Check::credentialStore,
         "could not be read: no secret service on the session bus",
         "is running and unlocked",
         {Check::backOffice}},
        {"credential store silent",
         [](SetupWorld& w) {
             // A store that is silent differs from one that fails: no error comes back, so the
             // limit has to end the check. It is cut to 300 ms, which the row then names as 0.3 s.
             CredentialStore::setInstance(&silentStore);
             w.limits.credentialStore = std::chrono::milliseconds(300);
         },
         Check::credentialStore,
         "did not answer within 0.3 s",
         "is running and unlocked",
         {Check::backOffice}},
        {"no App ID stored",
         [](SetupWorld&) {
             // ASSERT returns from this lambda only; the round goes on and the rows are still
             // compared.
             ASSERT_EQ(testing_support::await(CredentialStore::instance().remove("clientAppIDPref")), "");
         },
         Check::credentialStore,
         "holds no App ID",
         "Enter the App ID",
         {Check::backOffice}},
        {"no Client ID",
         [](SetupWorld&) { Preferences::setClientID(QString()); },
         Check::settings,
         "No Client ID is set.",
         "Enter the Client ID",
         {Check::backOffice}},
        {"known application without its key",
         [](SetupWorld& w) { w.installation.knownApplicationB.applicationId = SetupWorld::kClientID; }, Check::settings,
         "is known application B, but its REST API key is not in the credential store", "key \"knownApplicationB\""},
        {"back office over plain http",
         [](SetupWorld& w) {
             w.installation.backOfficeBaseURL =
                 QStringLiteral("http://%1:%2").arg(QHostInfo::localHostName()).arg(w.server.port());
         },
         Check::backOffice, "does not use https", "the back office's https address"},
        {"back office unreachable",
         [](SetupWorld& w) {
             // Nothing listens on a port just found free, so the system refuses the connection at
             // once and no limit comes into play.
             w.installation.backOfficeBaseURL =
                 QStringLiteral("http://127.0.0.1:%1").arg(testing_support::freeLoopbackPort());
         },
         Check::backOffice, "cannot be reached: Connection refused", "network connection"},
        {"back office silent",
         [](SetupWorld& w) {
             // Here the connection is made but no reply follows, so only the limit can end the
             // read. The listening socket is handed to the world, which keeps it open during the
             // run.
             const int port = testing_support::freeLoopbackPort();
             w.sockets.push_back(testing_support::listenWithoutAnswering(port));
             w.installation.backOfficeBaseURL = QStringLiteral("http://127.0.0.1:%1").arg(port);
             w.limits.backOffice = std::chrono::milliseconds(300);
         },
         Check::backOffice, "did not answer within 0.3 s", "network connection"},
        {"application unknown",
         [](SetupWorld& w) { w.server.setApplication("0a0a0a0a0a0a0a0a0a0a0a0a", SetupWorld::kAppID.toStdString()); },
         Check::backOffice, "does not know the application 5e1f2a3b4c5d6e7f80912a3b (400: Invalid application id)",
         "Check the Client ID"},
        {"key refused",
         [](SetupWorld& w) {
             // The application stays known and only its key differs, so the reply is a 401 about
             // the key. In the entry before, the id itself is unknown and the reply is a 400.
             w.server.setApplication(SetupWorld::kClientID.toStdString(), "00000000-0000-4000-8000-000000000000");
         },
         Check::backOffice, "refused the App ID for application 5e1f2a3b4c5d6e7f80912a3b (401: Invalid API key)",
         "Check the App ID"},
        {"capture application not running", [](SetupWorld& w) { w.standIn.setFailWith(-600); },
         Check::captureApplication, "\"Capture One 11\" is not running.", "Start \"Capture One 11\""},
        {"no document open", [](SetupWorld& w) { w.standIn.setFailWith(-1719); }, Check::captureApplication,
         "has no document open", "Open the session or catalog"},
        {"Apple events not allowed", [](SetupWorld& w) { w.standIn.setFailWith(-1743); }, Check::captureApplication,
         "not allowed to send Apple events to \"Capture One 11\"", "Privacy & Security → Automation"},
        {"wrong version name",
         [](SetupWorld& w) {
             // The row quotes the version from the settings, so the name is changed along with the
             // error code. The other entries leave the version alone and see "Capture One 11".
             Preferences::setCaptureVersion(QStringLiteral("Capture One 99"));
             w.standIn.setFailWith(-2741);
         },
         Check::captureApplication, "No capture application named \"Capture One 99\" understands the script",
         "Choose the version of Capture One you use"},
        {"another error, named by its text", [](SetupWorld& w) { w.standIn.setDocumentOpen(false); },
         Check::captureApplication, "Can’t get front document. (-1728)", "runs with the session you capture into"},
        {"capture application silent",
         [](SetupWorld& w) {
             // Five seconds against a limit of 300 ms: the script is still running when the limit
             // is reached.
             w.standIn.setDelaySeconds(5);
             w.limits.captureApplication = std::chrono::milliseconds(300);
         },
         Check::captureApplication, "osascript did not finish within 0.3 s", "runs with the session"},
        {"an answer that is no folder path",
         [](SetupWorld& w) { w.standIn.setCaptureFolder("/" + QString(1 << 20, QLatin1Char('a'))); },
         Check::captureApplication,
         "\"Capture One 11\" did not name its capture folder: the answer is no folder path: more than 1024 bytes.",
         "runs with the session you capture into"},
        {"no capture folder named", [](SetupWorld& w) { w.standIn.setCaptureFolder(QString()); },
         Check::captureApplication, "answers, but names no capture folder", "Set a capture folder"},
        {"capture folder gone", [](SetupWorld& w) { w.standIn.setCaptureFolder(w.captureFolder("Gone") + "/"); },
         Check::captureApplication, "Capture/Gone/, which does not exist on this computer", "Connect the disk"},
        {"override folder missing", [](SetupWorld& w) { Preferences::setCapFolder(w.captureFolder("Elsewhere")); },
         Check::captureFolder, "Capture/Elsewhere does not exist.", "Choose an existing folder"},
        {"override is a file",
         [](SetupWorld& w) {
             // Opening for writing creates the empty file, and the temporary QFile closes it at
             // the end of its statement. The path has to exist, or the row would say "does not
             // exist" instead of "is not a folder".
             const QString file = w.captureFolder("Look 01/IMG_0001.CR3");
             QFile(file).open(QIODevice::WriteOnly);
             Preferences::setCapFolder(file);
         },
         Check::captureFolder, "IMG_0001.CR3 is not a folder.", "Choose an existing folder"},
        {"counter interface missing", [](SetupWorld&) { Preferences::setNetwork(QStringLiteral("en5")); },
         Check::counter, "The network interface en5 does not exist on this computer.", "Connect this computer"},
        {"counter interface without IPv4",
         [](SetupWorld& w) {
             // The interface has to be present with some address. A name that is not in the list
             // gives the row of the entry before, "does not exist on this computer".
             w.interfaces.addIPv6(QStringLiteral("en1"), QStringLiteral("fe80::1"));
             Preferences::setNetwork(QStringLiteral("en1"));
         },
         Check::counter, "The network interface en1 has no IPv4 address.", "Connect this computer"},
        {"counter port taken",
         [](SetupWorld& w) { w.sockets.push_back(testing_support::listenWithoutAnswering(w.counterPort)); },
         Check::counter, "Another program already uses 127.0.0.1:", "Quit the program that holds port"},
        // Another program on every address: macOS would let the counter bind
        // the chosen address beside it, so the check looks for it itself.
        // (The one socket of the tests on 0.0.0.0: it accepts nothing and
        // lives for one run of the checks.)
        {"counter port taken on every address",
         [](SetupWorld& w) { w.sockets.push_back(testing_support::listenWithoutAnswering(w.counterPort, INADDR_ANY)); },
         Check::counter, "Another program already uses ", "Quit the program that holds port"},
#ifndef Q_OS_MACOS
        {"no notification service", [](SetupWorld& w) { w.notifications.reset(); }, Check::notifications,
         "No notification service answers on the session bus", "Start the desktop's notification service"},
#endif
    };
    return all;
}
}  // namespace

// The notifications row is judged apart from the others because its mark depends on the platform.
TEST(SetupChecks, EveryCheckPassesInAWorkingSetupWithOneHarmlessRead)
{
    SetupWorld world;
    Preferences::setCapFolder(world.captureFolder("Look 01"));
    // One empty file in the folder, which the capture folder's row counts as "holds 1 item".
    QFile(world.captureFolder("Look 01/IMG_0001.CR3")).open(QIODevice::WriteOnly);
    const setup::CheckResults results = runChecks(world.environment());
    const CheckResult& notifications = results[setup::indexOf(Check::notifications)];
    for (const CheckResult& result : results) {
        // Compared by address: notifications refers to an element of this same container, so
        // exactly that row is passed over.
        if (&result != &notifications) {
            EXPECT_EQ(result.mark, Mark::passed) << describe(results);
        }
    }

    const auto found = [&](Check check) { return results[setup::indexOf(check)].found; };
    EXPECT_EQ(found(Check::credentialStore), "The credential store answers and holds an App ID.");
    EXPECT_EQ(found(Check::settings), "Client ID 5e1f2a3b4c5d6e7f80912a3b.");
    EXPECT_EQ(found(Check::backOffice), world.server.baseURL() + " accepts the Client ID and the App ID.");
    EXPECT_EQ(found(Check::captureApplication),
              "\"Capture One 11\" captures into " + world.captureFolder("Look 01") + "/.");
    EXPECT_EQ(found(Check::captureFolder), world.captureFolder("Look 01") + " holds 1 item.");
    EXPECT_EQ(found(Check::counter),
              QStringLiteral("The counter can listen at 127.0.0.1:%1 (en0).").arg(world.counterPort));
#ifdef Q_OS_MACOS
    // Nothing to ask: the row says where the user allows them.
    EXPECT_EQ(notifications.mark, Mark::skipped);
    EXPECT_TRUE(notifications.found.contains("System Settings → Notifications")) << notifications.found.toStdString();
#else
    EXPECT_EQ(notifications.mark, Mark::passed) << describe(results);
    EXPECT_EQ(notifications.found, "notification-sink 1.0 (Tamsel tests) answers.");
#endif

    // The back office was asked once, for one record, with both identifiers
    // and without a session.
    const auto requests = world.server.requests();
    // ASSERT, because the lines below index the first request and would read past the end of an
    // empty list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/objects/object_15/records?rows_per_page=1");
    EXPECT_EQ(requests[0].header("X-Knack-Application-Id"), SetupWorld::kClientID.toStdString());
    EXPECT_EQ(requests[0].header("X-Knack-REST-API-Key"), SetupWorld::kAppID.toStdString());
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    // The capture application was asked the sync's question, for the version in the settings.
    const auto runs = world.standIn.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["kind"], "captureFolder");
    EXPECT_EQ(runs[0]["application"], "Capture One 11");
}

// Each round checks all rows, not just the broken one. With "no Client ID", for example, settings
// has to be failed, the back office skipped and the counter passed.
TEST(SetupChecks, EachFaultTurnsOnlyItsOwnRowRedWithItsOwnFix)
{
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        // Declared before the world, for two reasons: the world is built with no swapped store
        // left in place, and it is destroyed before the store of this round is cleared.
        StoreSwap restore(nullptr);
        SetupWorld world;
        // The fault has to be in before environment() is called on the next line, since the checks
        // work from what that call returns.
        fault.breakIt(world);
        const setup::CheckResults results = runChecks(world.environment());
        for (const Check check : setup::kAllChecks) {
            const CheckResult& result = results[setup::indexOf(check)];
            if (check == fault.check) {
                EXPECT_EQ(result.mark, Mark::failed) << describe(results);
                EXPECT_TRUE(result.found.contains(fault.found)) << result.found.toStdString();
                EXPECT_TRUE(result.fix.contains(fault.fix)) << result.fix.toStdString();
            } else {
                // A skipped row is neither a pass nor a second fault: the check could not be made
                // without the broken piece, and that piece is the one to report.
                const bool skipped =
                    std::find(fault.skipped.begin(), fault.skipped.end(), check) != fault.skipped.end();
                EXPECT_EQ(result.mark, skipped ? Mark::skipped : Mark::passed) << describe(results);
            }
        }
        // This has to equal the entry's name in faults() to the letter; under another name the
        // count of requests would go untested.
        if (fault.name == "back office over plain http") {
            EXPECT_EQ(world.server.requestCount(), 0u) << "the App ID must not travel in the clear";
        }
    }
}

TEST(SetupChecks, AFolderThatCannotBeListedIsNamed)
{
    // Permission bits do not keep root from listing a folder, so the fault cannot be made for that
    // user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    SetupWorld world;
    const QString locked = world.captureFolder("Locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Write permission alone: the folder still exists and is a folder, but opening it to list its
    // entries fails with "Permission denied".
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    Preferences::setCapFolder(locked);
    const setup::CheckResults results = runChecks(world.environment());
    // Given back right after the run and before any expectation, so that a recursive clean-up can
    // list the folder again.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const CheckResult& row = results[setup::indexOf(Check::captureFolder)];
    EXPECT_EQ(row.mark, Mark::failed);
    EXPECT_EQ(row.found, locked + " cannot be listed: Permission denied.");
    EXPECT_TRUE(row.fix.contains("read access"));
}

// The back office's replies to the read, as they come over HTTP, each with
// the row it gives.
TEST(SetupChecks, BackOfficeRepliesAreToldApartByStatusAndMessage)
{
    // The first three members are what the server sends; found and fix are parts of the row
    // expected for it.
    struct Reply {
        int status;
        std::string body;
        std::string contentType;
        QString found;
        QString fix;
    };
    const QString key = SetupWorld::kAppID;
    // The status alone does not decide. A 400 with "Invalid application id" points to the Client
    // ID, and a 400 with "Invalid API key" to the App ID; a 404 counts as an unknown application
    // only when its message says so. Messages come as objects in "errors", as plain strings there,
    // or as a single "message". In the long one the key follows 190 letters and a space; with
    // "(App ID)" in its place the text is 190 + 1 + 8 = 199 characters and is shown whole.
    const std::vector<Reply> replies = {
        {404, R"({"errors":[{"message":"Application not found"}]})", "application/json",
         "does not know the application 5e1f2a3b4c5d6e7f80912a3b (404: Application not found)", "Check the Client ID"},
        {400, R"({"errors":[{"message":"Invalid application id"}]})", "application/json",
         "does not know the application", "Check the Client ID"},
        {403, R"({"errors":["Forbidden"]})", "application/json",
         "refused the App ID for application "
         "5e1f2a3b4c5d6e7f80912a3b (403: Forbidden)",
         "Check the App ID"},
        {401, R"({"message":"Invalid API key"})", "application/json", "(401: Invalid API key)", "Check the App ID"},
        {400, R"({"errors":[{"message":"Invalid API key"}]})", "application/json", "refused the App ID",
         "Check the App ID"},
        {401, R"({"errors":[{"message":"API key )" + key.toStdString() + R"( is not valid"}]})", "application/json",
         "(401: API key (App ID) is not valid)", "Check the App ID"},
        // Echoed in upper case, and where the cut of a long message would split it.
        {401, R"({"errors":[{"message":"API key )" + key.toUpper().toStdString() + R"( is not valid"}]})",
         "application/json", "(401: API key (App ID) is not valid)", "Check the App ID"},
        {401, R"({"message":")" + std::string(190, 'x') + " " + key.toStdString() + R"("})", "application/json",
         "(401: " + QString(190, 'x') + " (App ID))", "Check the App ID"},
        {404, R"({"errors":[{"message":"Not found"}]})", "application/json",
         "answers, but not as the back office does (404: Not found)", "backOfficeBaseURL"},
        {200, R"({"ok":true})", "application/json", "answers, but not as the back office does (200)",
         "backOfficeBaseURL"},
        {500, R"({"message":"Internal error"})", "application/json", "(500: Internal error)", "backOfficeBaseURL"},
        {200, "<html><body>Welcome</body></html>", "text/html",
         "answers with status 200, but not as the back "
         "office does (no JSON)",
         "backOfficeBaseURL"},
        {502, "<html>Bad gateway</html>", "text/html", "answers with status 502", "backOfficeBaseURL"},
    };
    SetupWorld world;
    for (const Reply& reply : replies) {
        SCOPED_TRACE(reply.body);
        // The canned reply takes the place of the server's own judgement, so the identifiers sent,
        // which are right in this world, have no say. Each round overwrites the reply of the one
        // before, and one world is enough.
        world.server.setCannedReply(testing_support::FakeBackOffice::Endpoint::objectRecords,
                                    {reply.status, reply.body, reply.contentType});
        const setup::CheckResults results = runChecks(world.environment());
        const CheckResult& row = results[setup::indexOf(Check::backOffice)];
        EXPECT_EQ(row.mark, Mark::failed);
        EXPECT_TRUE(row.found.contains(reply.found)) << row.found.toStdString();
        EXPECT_TRUE(row.fix.contains(reply.fix)) << row.fix.toStdString();
        // Eight characters are enough to catch a key that was cut short, and ignoring case catches
        // the one echoed in capitals. The Client ID may appear in the row; it is another value.
        EXPECT_FALSE(row.found.contains(key.left(8), Qt::CaseInsensitive)) << "no part of the App ID in the row";
    }
}

// The counterpart of the fault "known application without its key": there only the id is set, here
// the key is stored as well, under the name that the fix in that entry mentions.
TEST(SetupChecks, AKnownApplicationWithItsKeyStoredPasses)
{
    SetupWorld world;
    world.installation.knownApplicationA.applicationId = SetupWorld::kClientID;
    ASSERT_EQ(testing_support::await(CredentialStore::instance().write("knownApplicationA", "a-key")), "");
    const setup::CheckResults results = runChecks(world.environment());
    const CheckResult& row = results[setup::indexOf(Check::settings)];
    EXPECT_EQ(row.mark, Mark::passed);
    EXPECT_EQ(row.found, "Client ID 5e1f2a3b4c5d6e7f80912a3b is known application A; its REST API key is stored.");
}

// The port is taken, but by this process's own counter server: that is the
// counter working, not a fault.
TEST(SetupChecks, ACounterLaunchedByThisTamselPasses)
{
    SetupWorld world;
    FixedInterfaces interfaces;
    interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.118"));
    counterServer::Options options;
    options.interfaces = &interfaces;
    // Launched servers belong to the process and not to a local object, which is why stopAll() is
    // needed further down.
    ASSERT_EQ(counterServer::launch(options).result, CounterLaunch::Result::started)
        << "port 1818 on 127.0.0.118 is taken";
    setup::SetupEnvironment environment = world.environment();
    // The environment holds a pointer to the local interfaces, which therefore have to live until
    // the run is over. Address and port must both be those of the launch, or the check would look
    // at a place this process does not serve.
    environment.interfaces = &interfaces;
    environment.counterPort = 1818;
    environment.counterServedHere = nullptr;  // the launched servers decide
    const setup::CheckResults results = runChecks(environment);
    // Stopped before the row is judged. The results are a copy, so this cannot change them, and
    // later tests find the port free.
    counterServer::stopAll();
    const CheckResult& row = results[setup::indexOf(Check::counter)];
    EXPECT_EQ(row.mark, Mark::passed) << row.found.toStdString();
    EXPECT_EQ(row.found, "This Tamsel serves the counter at 127.0.0.118:1818 (en0).");
}

// A run started while another is under way replaces it: the rows the first
// one still delivers are dropped, and "finished" comes once, with every row of
// the second run in.
TEST(SetupChecks, RunningAgainDropsTheRowsOfTheEarlierRun)
{
    SetupWorld world;
    setup::SetupChecks checks(world.environment());
    // One entry per finished signal, holding the number of finished rows at that moment. A single
    // comparison at the end thus covers both how often the signal came and how complete the run
    // was.
    std::vector<int> finishedAt;
    QObject::connect(&checks, &setup::SetupChecks::finished, [&] { finishedAt.push_back(checks.finishedCount()); });
    // The first run's back office read goes out with a Client ID it does not know.
    Preferences::setClientID(QStringLiteral("0a0a0a0a0a0a0a0a0a0a0a0a"));
    // Returns while its read is still under way. Nothing may wait between the two runs, or the
    // first could finish and there would be no earlier run to replace.
    checks.run();
    // The right id has to be back before the second run starts, so that the two reads get
    // different answers: the first is refused and the second accepted.
    Preferences::setClientID(SetupWorld::kClientID);
    checks.run();
    ASSERT_TRUE(testing_support::waitFor([&] { return !checks.running(); }));
    // Failed here would mean that the first run's refusal had been taken for the second run's row.
    EXPECT_EQ(checks.result(Check::backOffice).mark, Mark::passed)
        << checks.result(Check::backOffice).found.toStdString();

    // Both reads have been answered; the first one's answer changed nothing.
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return world.server.requestCount() == 2 && world.backOffice->inFlight() == 0; }));
    // A reply may have arrived while the code waiting for it is still queued. One more turn of the
    // event loop lets a late row of the first run come through, if it is going to.
    QCoreApplication::processEvents();
    EXPECT_EQ(checks.result(Check::backOffice).mark, Mark::passed);
    // One element means one signal, and 7 means that every row was in. An extra signal from the
    // first run would add an element, and a signal sent too early would show a smaller number.
    EXPECT_EQ(finishedAt, std::vector<int>{7});
}

TEST(SetupReport, SaysWhereTheLogFileIs)
{
    QTemporaryDir dir;
    tamsel::LogFile file(dir.filePath(QStringLiteral("tamsel.log")));
    // The log file is set for the whole process through a pointer to a local object, so it has to
    // be cleared again before that object goes.
    tamsel::setLogFile(&file);
    // Rows without a result are enough here, because the log line belongs to the head of the
    // report.
    const QString report = setup::setupReport({}, "help@studio.test", QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
    tamsel::setLogFile(nullptr);
    // value(2) gives an empty string when the report has fewer lines, so a short report fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(report.split('\n').value(2), "Log: " + dir.filePath(QStringLiteral("tamsel.log")));
}

TEST(SetupReport, NamesSupportFirstThenEveryRowWithItsFix)
{
    // Rows start without a result. The four that are not set below are reported as "still being
    // checked".
    setup::CheckResults results;
    results[setup::indexOf(Check::credentialStore)] = CheckResult::passed("The credential store answers.");
    // Set before the back office on purpose of the comparison below: the report lists rows in its
    // own fixed order, with the back office third and the counter sixth.
    results[setup::indexOf(Check::counter)] = CheckResult::failed("Port taken.", "Quit the other program.");
    results[setup::indexOf(Check::backOffice)] = CheckResult::skipped("Not asked.");
    const QString report = setup::setupReport(results, "help@studio.test", QDateTime(QDate(2024, 5, 6), QTime(9, 30)));
    const QStringList lines = report.split('\n');
    EXPECT_EQ(lines[0], "Tamsel setup check, for help@studio.test");
    // Only the start is compared, since the time is passed in but the rest of the line is not
    // fixed by this test.
    EXPECT_TRUE(lines[1].startsWith("2024-05-06T09:30:00, ")) << lines[1].toStdString();
    // Holds as long as no log file is set, so a test that sets one has to clear it.
    EXPECT_EQ(lines[2], "Log: standard output only");
    EXPECT_EQ(lines[3], "");
    // From the fifth line on there is one line per row, and a failed row adds a second, indented
    // line with its fix: 7 + 1 lines here. The empty string at the end stands for the report's
    // final line break.
    EXPECT_EQ(
        lines.mid(4),
        (QStringList{"PASS  Credential store: The credential store answers.", "....  Settings: still being checked",
                     "SKIP  Back office: Not asked.", "....  Capture application: still being checked",
                     "....  Capture folder: still being checked", "FAIL  Counter: Port taken.",
                     "      Fix: Quit the other program.", "....  Notifications: still being checked", ""}));
}
