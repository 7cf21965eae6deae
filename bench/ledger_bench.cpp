// The ledger's costs and its one remaining race, printed (nothing asserted):
// (1) back-office calls per close and per idle hour of sync, on the fake
// clock with the counter standing in for the capture application's answer;
// (2) the journal's cost per tick: time on its worker thread, and bytes
// written to disk per hour of sync; (3) how often two stations closing the
// same record within one read-to-write round trip lose one's increment.
// Runs inside script/test-session (keyring, private HOME).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <map>

#include "capture/ServerCaptureDir.h"
#include "core/Preferences.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "outbox/Outbox.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"
#include "sync/Minutes.h"

using namespace testing_support;

namespace {
const QString kRoot = QStringLiteral("/Volumes/Shoot/Capture/");

// Bytes this process has written to storage so far; -1 where that cannot be told.
qint64 bytesWritten()
{
#ifdef __linux__
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
#endif
    return -1;
}

struct Calls {
    std::map<std::string, int> byKind;
    void count(const std::vector<RecordedRequest>& requests)
    {
        for (const auto& r : requests) {
            std::string kind = r.method + " ";
            if (r.target.rfind("/v1/objects/object_15/records/", 0) == 0)
                kind += "the record by id";
            else if (r.target.find("view_1015") != std::string::npos)
                kind += "the shoot's shot records";
            else
                kind += r.target;
            ++byKind[kind];
        }
    }
};

void syncCosts()
{
    resetSettings();
    ControllerHarness h;
    MainController& controller = *h.controller;
    qint64 nowMs = 0;
    controller.ledger().setClock([&] { return nowMs; });
    h.server.setRequireToken(false);
    h.server.setShotRecords("shoot-1", nlohmann::json::array({
                                           {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", "0.0"}},
                                           {{"id", "rec-08"}, {"field_162", "Look 08"}, {"field_1105", "0.0"}},
                                       }));
    Preferences::setClientID(ControllerHarness::kAppOther);
    storeAppID("cccccccc-3333-4ccc-8ccc-cccccccccccc");
    h.logIn();
    controller.session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    controller.rowSelected({0});
    serverCaptureDir::set(kRoot + "Look 07");
    controller.startSyncButton();
    waitFor([&] { return !controller.operations().busy(); });
    controller.state.appTimer->stop();
    const auto tick = [&](const QString& folder) {
        serverCaptureDir::set(kRoot + folder);
        controller.syncTimerFired();
        waitFor([&] { return !controller.operations().busy() && h.backOffice->inFlight() == 0 && h.outbox->idle(); });
        nowMs += ShotClock::kPeriodMs;
    };
    tick("Look 07");

    // Closes: one folder change every 6 ticks.
    constexpr int kCloses = 40;
    h.server.clearRequests();
    const QString folders[] = {QStringLiteral("Look 08"), QStringLiteral("Look 07")};
    for (int close = 0; close < kCloses; ++close) {
        for (int i = 0; i < 5; ++i)
            tick(folders[(close + 1) % 2]);
        tick(folders[close % 2]);
    }
    Calls closes;
    closes.count(h.server.requests());
    std::printf("back-office calls per close (%d closes, a close every 30 s):\n", kCloses);
    for (const auto& [kind, n] : closes.byKind)
        std::printf("  %-40s %.2f per close\n", kind.c_str(), static_cast<double>(n) / kCloses);

    // An idle hour: 720 ticks on one folder.
    h.server.clearRequests();
    const ledger::JournalStore& store = *h.journalStore;
    const qint64 spentBefore = store.workerNanoseconds();
    const qint64 bytesBefore = bytesWritten();
    constexpr int kTicks = 720;
    for (int i = 0; i < kTicks; ++i)
        tick(QStringLiteral("Look 07"));
    h.journal->finishWrites(10000);
    Calls idle;
    idle.count(h.server.requests());
    std::printf("back-office calls per idle hour of sync (%d ticks on one folder):\n", kTicks);
    for (const auto& [kind, n] : idle.byKind)
        std::printf("  %-40s %d per hour (one per %.1f min)\n", kind.c_str(), n, 60.0 / std::max(1, n));
    const double perTickUs = (store.workerNanoseconds() - spentBefore) / 1000.0 / kTicks;
    const qint64 bytes = bytesWritten() - bytesBefore;
    std::printf(
        "journal cost per tick: %.0f us on its worker thread; %lld bytes written to disk per hour of sync "
        "(%.0f per tick); file %lld bytes\n",
        perTickUs, static_cast<long long>(bytes), static_cast<double>(bytes) / kTicks,
        static_cast<long long>(QFileInfo(h.journalPath()).size()));
    controller.state.appTimer.reset();
    controller.state.syncRunning = false;
}

// Two stations, each with its own journal and client, close the same record;
// the second close comes `gapMs` after the first. Lost: the record gained
// less than both closes.
void race()
{
    resetSettings();
    const std::string app = "c0c0c0c0c0c0c0c0c0c0c0c0";
    const std::string key = "cccccccc-3333-4ccc-8ccc-cccccccccccc";
    Preferences::setClientID(QString::fromStdString(app));
    storeAppID(QString::fromStdString(key));
    FakeBackOffice server;
    server.setApplication(app, key);
    server.addUser({"a@example.com", "x", "token-1", ""});
    server.addUser({"b@example.com", "x", "token-2", ""});
    server.setShotRecords("shoot-1",
                          nlohmann::json::array({{{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", "0.0"}}}));
    Installation installation;
    installation.backOfficeBaseURL = server.baseURL();
    QTemporaryDir dir;
    struct Station {
        BackOffice office;
        ledger::JournalStore store;
        ledger::Journal journal{store};
        Outbox outbox;
        BackOfficeUser user;
        Station(const Installation& i, const QString& path, BackOfficeUser u)
            : office(i), store(path), outbox(office, journal, ControllerHarness::fastRetries()), user(std::move(u))
        {
            journal.open();
        }
        void close(int periods)
        {
            const qint64 id =
                journal.begin({user, QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0"), QStringLiteral("shoot-1"),
                               QStringLiteral("Shoot"), QStringLiteral("Look 07")});
            journal.close(id, periods, {QStringLiteral("rec-07"), QStringLiteral("Look 07")},
                          ledger::JournalEntry::KeptReason::none);
            outbox.resume();
        }
        bool idle() const { return office.inFlight() == 0 && journal.idle() && outbox.idle(); }
    };
    Station a(installation, dir.filePath("a.sqlite"), {"user-token-1", "a@example.com"});
    Station b(installation, dir.filePath("b.sqlite"), {"user-token-2", "b@example.com"});
    waitFor([&] { return a.journal.loaded() && b.journal.loaded(); });
    a.outbox.setSession({a.user, QString::fromStdString(app), "token-1"});
    b.outbox.setSession({b.user, QString::fromStdString(app), "token-2"});

    // The read-to-write round trip as it is here.
    QElapsedTimer roundTrip;
    roundTrip.start();
    a.close(1);
    waitFor([&] { return a.idle() && a.outbox.count() == 0; });
    std::printf(
        "two stations closing one record (fake back office on 127.0.0.1; one close: %lld ms from the "
        "close to its confirmation):\n",
        static_cast<long long>(roundTrip.elapsed()));
    constexpr int kRounds = 12;
    for (const int gapMs : {0, 2, 5, 10, 25, 50}) {
        int lost = 0;
        for (int round = 0; round < kRounds; ++round) {
            const float before = minutes::read(QString::fromStdString(server.record("rec-07")["field_1105"]));
            a.close(6);
            if (gapMs > 0)
                waitFor([] { return false; }, gapMs);
            b.close(6);
            waitFor([&] { return a.idle() && b.idle() && a.outbox.count() == 0 && b.outbox.count() == 0; });
            const float after = minutes::read(QString::fromStdString(server.record("rec-07")["field_1105"]));
            if (after - before < 2 * minutes::fromTicks(6) - 1e-4f)
                ++lost;
            // Closes minutes apart, as in a studio: each client's rate limit
            // (9 requests a second) has room again.
            waitFor([] { return false; }, 1100);
        }
        std::printf("  second close %2d ms after the first: one increment lost in %d of %d rounds\n", gapMs, lost,
                    kRounds);
        if (qEnvironmentVariableIsSet("LEDGER_BENCH_TRACE")) {
            const auto requests = server.requests();
            const auto start = requests[requests.size() - 4].at;
            for (size_t i = requests.size() - 4; i < requests.size(); ++i)
                std::printf("    %s %s +%lld ms auth=%s\n", requests[i].method.c_str(), requests[i].target.c_str(),
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::milliseconds>(requests[i].at - start).count()),
                            requests[i].header("Authorization").c_str());
        }
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Preferences::openStore();
    if (!app.arguments().contains(QStringLiteral("--race-only")))
        syncCosts();
    race();
    return 0;
}
