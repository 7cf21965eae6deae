// The ledger's costs and its one remaining race, printed (nothing asserted):
// (1) back-office calls per close and per idle hour of sync, on the fake
// clock with the counter standing in for the capture application's answer;
// (2) the journal's cost per tick: syncs and bytes written to disk, time on
// its worker thread, and the tick's cost on the main thread with no old
// entries and with 50,000; (3) the process's memory while a journal of
// 40,000 entries drains 500 updates; (4) how often two stations closing the
// same record within one read-to-write round trip lose one's increment.
// Runs inside script/test-session (keyring, private HOME).
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#ifdef __linux__
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>
#endif

#include "capture/ServerCaptureDir.h"
#include "core/Preferences.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"
#include "sync/Minutes.h"

using namespace testing_support;

#ifdef __linux__
// Every sync and every positioned write (SQLite's only way of writing its
// files) of this process, counted on their way to the C library.
namespace {
// The store does its work on a thread of its own while the main thread reads the total, hence an
// atomic. It counts for the whole process since its start, so a figure for some stretch is the
// difference of two readings.
std::atomic<long> syncCalls{0};
// Bytes that the positioned writes reported as written, by whichever thread and to whichever file.
std::atomic<long long> positionedBytes{0};
template <typename F>
F next(const char* name)
{
    // RTLD_NEXT finds the definition that follows this program's own in the search order, which is
    // the C library's. Calling the function by its plain name from the wrappers below would enter
    // the wrapper again, without end.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
}  // namespace
extern "C" {
// With C linkage and the library's exact signature, this definition in the program is found before
// the C library's, so a dynamically linked SQLite calls it too.
int fsync(int fd)
{
    // Looked up at the first call and kept; the language makes this initialisation happen once
    // even if two threads arrive together.
    static const auto real = next<int (*)(int)>("fsync");
    ++syncCalls;
    return real(fd);
}
int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    ++syncCalls;
    return real(fd);
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t at)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t written = real(fd, data, size, at);
    // A failed write returns -1, which must not be subtracted from the total; a short write counts
    // for the bytes it did write.
    if (written > 0)
        positionedBytes += written;
    return written;
}
// Callers built for large files bind to this name instead of pwrite, so both are wrapped. Each
// forwards to the library's function of its own name and not to the other wrapper, so one write is
// counted once.
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const ssize_t written = real(fd, data, size, at);
    if (written > 0)
        positionedBytes += written;
    return written;
}
}
#endif

namespace {
// Ends in a slash because the folder names are appended as they are: with "Look 07" it gives
// /Volumes/Shoot/Capture/Look 07.
const QString kRoot = QStringLiteral("/Volumes/Shoot/Capture/");

long syncsSoFar()
{
#ifdef __linux__
    return syncCalls.load();
#else
    // The same value at each call, so a difference of two readings comes out as 0 on platforms
    // where syncs are not counted.
    return -1;
#endif
}
long long journalBytesSoFar()
{
#ifdef __linux__
    return positionedBytes.load();
#else
    return -1;
#endif
}
// CPU time of the calling thread, in nanoseconds.
qint64 threadNanoseconds()
{
    // CPU time and not wall time: while the thread sleeps in its event loop waiting for an answer,
    // this clock stands still, so the waits within a tick cost nothing here.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
// The process's resident memory, and its peak since the last reset, in KiB; -1 where unknown.
qint64 memoryKiB(const char* field)
{
#ifdef __linux__
    // The field is given with its colon, as in "VmRSS:". For a line "VmRSS:   51200 kB", the name
    // is cut off, the rest trimmed to "51200 kB" and its first word read, giving 51200.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
#else
    (void)field;
#endif
    return -1;
}
void resetPeakMemory()
{
#ifdef __linux__
    // On Linux, writing 5 to this file sets the peak (VmHWM) back to the present resident size.
    // Without it, the peak read later would include whatever was used earlier, such as the seeding
    // of the journal.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
#endif
}

// `count` entries of shoot-1 under the application, stored in one go into the journal file.
void seedJournal(const QString& path, const QString& applicationId, int count, ledger::JournalEntry::State state,
                 int records, qint64 firstId)
{
    // A store of this function's own on the file, gone when the function returns. The caller gives
    // a path and not its store, so the entries reach its journal only by being read from the file.
    ledger::JournalStore store(path);
    std::vector<ledger::JournalEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    const QDateTime at = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < count; ++i) {
        ledger::JournalEntry e;
        // Ids run on from firstId without a gap, so the caller must choose a start clear of the
        // ids already in the file.
        e.id = firstId + i;
        e.owner = {QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
        e.applicationId = applicationId;
        e.shootId = QStringLiteral("shoot-1");
        e.shootName = QStringLiteral("Spring");
        // Deals the entries out to the records in turn. With 40,000 entries and 500 records, rec-0
        // gets entries 0, 500, 1000 and so on, 80 in all.
        const int record = i % records;
        e.recordId = QStringLiteral("rec-%1").arg(record);
        e.folder = QStringLiteral("Look %1").arg(record);
        e.shotName = e.folder;
        e.station = QStringLiteral("studio-mac-2");
        // The stretches follow each other without a gap or overlap: entry 2 runs from second 60 to
        // second 90, which is its 6 periods of 5 s. Starting 30 days back leaves room for them:
        // 50,000 entries of 30 s fill a little over 17 days.
        e.from = at.addSecs(i * 30);
        e.until = e.from.addSecs(30);
        e.periods = 6;
        e.state = state;
        entries.push_back(e);
    }
    auto loading = store.load();
    bool loaded = false;
    QCoro::connect(std::move(loading), qApp, [&](const ledger::JournalStore::Loaded&) { loaded = true; });
    // The callbacks set local variables by reference, so each wait also keeps this function from
    // returning before its callback has run. The load is over before the write is asked for.
    waitFor([&] { return loaded; });
    bool written = false;
    QCoro::connect(store.write(std::move(entries)), qApp, [&](const ledger::JournalStore::Stored&) { written = true; });
    waitFor([&] { return written; }, 120000);
}

// Bytes this process has written to storage so far; -1 where that cannot be told.
qint64 bytesWritten()
{
#ifdef __linux__
    // Linux counts here what the process caused to be sent to storage, which covers files other
    // than the journal as well.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The match is on the start of the line, since the file also has a line
    // "cancelled_write_bytes:" that contains the same words. The 12 cut off below is the length of
    // "write_bytes:".
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
#endif
    return -1;
}

// Tallies requests by what they ask for, so that calls for different records fall under one
// heading.
struct Calls {
    std::map<std::string, int> byKind;
    void count(const std::vector<RecordedRequest>& requests)
    {
        for (const auto& r : requests) {
            std::string kind = r.method + " ";
            // rfind with position 0 tests for a prefix only. A GET for rec-07 and one for rec-08
            // both become "GET the record by id"; a target that fits neither test is kept as its
            // own kind.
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

// Drives one station through a busy stretch and then an idle hour without waiting for real time.
// Both parts share the harness and its journal, so the order matters: each part clears or rereads
// its counters before it starts.
void syncCosts()
{
    resetSettings();
    ControllerHarness h;
    MainController& controller = *h.controller;
    qint64 nowMs = 0;
    // The ledger reads this variable as its time, and the tick function below is the one place
    // that moves it on.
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
    // From here on, ticks come from the function below alone; the timer's own firings would add
    // ticks that the figures per tick do not know of.
    controller.sync().syncTimer()->stop();
    const auto tick = [&](const QString& folder) {
        serverCaptureDir::set(kRoot + folder);
        controller.sync().syncTimerFired();
        // A tick counts as over once the operation has ended, no request is on its way and the
        // outbox has nothing in hand. Otherwise its requests could be counted for the next tick or
        // the next part.
        waitFor([&] { return !controller.operations().busy() && h.backOffice->inFlight() == 0 && h.outbox->idle(); });
        // Moved on after the work, so one tick sees a single time throughout and the next sees it
        // one period later.
        nowMs += ShotClock::kPeriodMs;
    };
    // A first tick on the starting folder, so that the first close below has a running stretch to
    // end. Its requests are cleared together with those of the login.
    tick("Look 07");

    // Closes: one folder change every 6 ticks.
    constexpr int kCloses = 40;
    h.server.clearRequests();
    const QString folders[] = {QStringLiteral("Look 08"), QStringLiteral("Look 07")};
    for (int close = 0; close < kCloses; ++close) {
        // In round 0 this gives five ticks on Look 07 and the sixth on Look 08; round 1 stays on
        // Look 08 for five and goes back. The last round, 39, ends on Look 07, the folder of the
        // idle hour, so that hour begins without a close.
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
    // The closes may have left writes queued for the worker. They are finished before the readings
    // below, or the idle hour would be charged for them.
    h.journal->finishWrites(10000);
    const qint64 spentBefore = store.workerNanoseconds();
    const qint64 bytesBefore = bytesWritten();
    const long syncsBefore = syncsSoFar();
    const long long journalBytesBefore = journalBytesSoFar();
    const qint64 mainBefore = threadNanoseconds();
    // 720 ticks of 5 s are the 3,600 s of an hour.
    constexpr int kTicks = 720;
    for (int i = 0; i < kTicks; ++i)
        tick(QStringLiteral("Look 07"));
    // Read before the wait for the last writes, so that the wait is no part of the tick's cost.
    // That wait in turn comes before the store's counters are read, so that they include the last
    // tick's write.
    const qint64 mainFresh = threadNanoseconds() - mainBefore;
    h.journal->finishWrites(10000);
    Calls idle;
    idle.count(h.server.requests());
    std::printf("back-office calls per idle hour of sync (%d ticks on one folder):\n", kTicks);
    for (const auto& [kind, n] : idle.byKind)
        std::printf("  %-40s %d per hour (one per %.1f min)\n", kind.c_str(), n, 60.0 / std::max(1, n));
    // From nanoseconds to microseconds, then per tick: 72,000,000 ns over 720 ticks is 100 us.
    const double perTickUs = (store.workerNanoseconds() - spentBefore) / 1000.0 / kTicks;
    const qint64 bytes = bytesWritten() - bytesBefore;
    std::printf(
        "journal per tick: %.3f syncs (floor: 1); %.0f bytes written by SQLite (floor: about one page, "
        "4,096 bytes and a 24-byte frame header); %.0f bytes to the block device (the log file included); "
        "%.0f us on its worker thread; file %lld bytes\n",
        static_cast<double>(syncsSoFar() - syncsBefore) / kTicks,
        static_cast<double>(journalBytesSoFar() - journalBytesBefore) / kTicks, static_cast<double>(bytes) / kTicks,
        perTickUs, static_cast<long long>(QFileInfo(h.journalPath()).size()));

    // The same ticks with 50,000 older entries in the journal, read at a start.
    constexpr int kOld = 50000;
    // The ids start at 1,000,000, far above the few the harness's journal has given out so far, so
    // no seeded entry meets one of those.
    seedJournal(h.journalPath(), ControllerHarness::kAppOther, kOld, ledger::JournalEntry::State::confirmed, 40,
                1000000);
    h.journal->open();
    // The reading of the old entries ends here, ahead of the first clock reading. What is compared
    // is the tick with an old journal, not the cost of opening one.
    waitFor([&] { return h.journal->idle(); });
    const qint64 mainOldBefore = threadNanoseconds();
    for (int i = 0; i < kTicks; ++i)
        tick(QStringLiteral("Look 07"));
    const qint64 mainOld = threadNanoseconds() - mainOldBefore;
    std::printf(
        "the tick's main-thread cost: %.0f us with 0 old entries, %.0f us with %d (floor: no growth with "
        "the journal's age); entries held in memory: %zu\n",
        mainFresh / 1000.0 / kTicks, mainOld / 1000.0 / kTicks, kOld, h.journal->inMemory());
    // The sync is left as over; its timer is stopped already.
    controller.sync().syncIsOn(QString(), false);
}

// A journal of 40,000 entries booked to 500 records (80 each) drains: the
// process's resident memory before, at its peak and after, and as the
// updates are confirmed.
const std::string kDrainApp = "c0c0c0c0c0c0c0c0c0c0c0c0";
// Server and client run in two processes but take application and key from the same constants,
// which is how they come to agree.
const std::string kDrainKey = "cccccccc-3333-4ccc-8ccc-cccccccccccc";
// Fewer for a quick look (LEDGER_BENCH_RECORDS), 80 entries each.
int drainRecords()
{
    // An unset or unreadable variable gives 0, so zero and negative numbers mean the default of
    // 500. The child process inherits the environment and therefore makes as many records as the
    // parent books to: 100 means 8,000 entries.
    const int asked = qEnvironmentVariableIntValue("LEDGER_BENCH_RECORDS");
    return asked > 0 ? asked : 500;
}

// The drain's back office, in a process of its own so that its memory is
// not counted as Tamsel's: prints its address and serves until killed.
int serveDrainBackOffice()
{
    FakeBackOffice server;
    server.setApplication(kDrainApp, kDrainKey);
    server.addUser({"studio@example.com", "x", "token-1", ""});
    nlohmann::json records = nlohmann::json::array();
    for (int r = 0; r < drainRecords(); ++r)
        records.push_back(
            {{"id", "rec-" + std::to_string(r)}, {"field_162", "Look " + std::to_string(r)}, {"field_1105", "0.0"}});
    server.setShotRecords("shoot-1", records);
    // The address goes out last, once the application, the user and the records are in place,
    // because the parent takes this line as the sign that it can begin.
    std::printf("%s\n", server.baseURL().toUtf8().constData());
    // Output to a pipe is held back in a buffer, and the event loop below does not end by itself;
    // without the flush the parent would wait for the line in vain.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

void drainMemory()
{
    resetSettings();
    const std::string app = kDrainApp;
    Preferences::setClientID(QString::fromStdString(app));
    storeAppID(QString::fromStdString(kDrainKey));
    const int kRecords = drainRecords();
    const int kEntries = kRecords * 80;
    QProcess server;
    // Starts this same program again; main looks for the argument before anything else and then
    // only serves.
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-drain-back-office")});
    // Ends as well when the child has stopped or could not be started, rather than waiting for a
    // line that will not come.
    waitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; });
    Installation installation;
    installation.backOfficeBaseURL = QString::fromUtf8(server.readLine().trimmed());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    seedJournal(path, QString::fromStdString(app), kEntries, ledger::JournalEntry::State::booked, kRecords, 1000000);

    // The baseline comes after the seeding, so the memory the seeding leaves with the process is
    // in every reading alike and drops out of the differences.
    const qint64 before = memoryKiB("VmRSS:");
    resetPeakMemory();
    QElapsedTimer took;
    took.start();
    // Each object uses those declared before it: the journal its store, the outbox the office and
    // the journal. They are destroyed in the reverse order, so none outlives what it refers to.
    BackOffice office(installation);
    ledger::JournalStore store(path);
    ledger::Journal journal(store);
    Delivery outbox(office, journal, ControllerHarness::fastRetries());
    journal.open();
    waitFor([&] { return journal.loaded(); }, 60000);
    const qint64 loaded = memoryKiB("VmRSS:");
    // The same user and application as the seeded entries carry. It is set after the reading
    // above, so that figure stands for the journal as read, before the outbox has a session.
    outbox.setSession({{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")},
                       QString::fromStdString(app),
                       QStringLiteral("token-1")});
    std::vector<std::pair<int, qint64>> samples;
    // Updates still waiting. With 500 records the samples fall at about 100, 250 and 500
    // confirmed; the count is read again for each, since it may have dropped further than asked.
    // With 100 records the first two waits end at once.
    for (const int left : {400, 250, 0}) {
        waitFor([&] { return outbox.count() <= left; }, 600000);
        samples.emplace_back(kRecords - outbox.count(), memoryKiB("VmRSS:"));
    }
    // An empty outbox can still have a last answer or a journal write under way, so the closing
    // figures wait for those too.
    waitFor([&] { return office.inFlight() == 0 && journal.idle() && outbox.idle(); }, 60000);
    const qint64 after = memoryKiB("VmRSS:");
    const qint64 peak = memoryKiB("VmHWM:");
#ifdef __linux__
    ::malloc_trim(0);
#endif
    // glibc may keep freed memory for later use. The trim above hands back what it can, so the
    // difference between this reading and the one before it is memory the allocator held and not
    // the program.
    const qint64 trimmed = memoryKiB("VmRSS:");
    std::printf(
        "process memory while a %d-entry journal drains %d updates (%.0f s): %+.1f MB once read, %+.1f MB at "
        "the peak, %+.1f MB after (floor: bounded by what waits, no growth per update); entries held in "
        "memory after: %zu\n",
        kEntries, kRecords, took.elapsed() / 1000.0, (loaded - before) / 1024.0, (peak - before) / 1024.0,
        (after - before) / 1024.0, journal.inMemory());
    std::printf("  after the allocator returned what was freed: %+.1f MB\n", (trimmed - before) / 1024.0);
    for (const auto& [done, rss] : samples)
        std::printf("  after %3d updates confirmed: %+.1f MB\n", done, (rss - before) / 1024.0);
    // The child serves until it is killed. Waiting for its end keeps the QProcess from being
    // destroyed while it still runs.
    server.kill();
    server.waitForFinished();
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
    // One capture station in miniature. The members are initialised in the order they are
    // declared, whatever the constructor's list says, and the journal needs the store, the outbox
    // the office and the journal.
    struct Station {
        BackOffice office;
        ledger::JournalStore store;
        ledger::Journal journal{store};
        Delivery outbox;
        BackOfficeUser user;
        Station(const Installation& i, const QString& path, BackOfficeUser u)
            : office(i), store(path), outbox(office, journal, ControllerHarness::fastRetries()), user(std::move(u))
        {
            journal.open();
        }
        // Books a whole stretch in one go: an entry is begun and closed at once with the given
        // periods, then the outbox is told to go on.
        void close(int periods)
        {
            const qint64 id =
                journal.begin({user, QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0"), QStringLiteral("shoot-1"),
                               QStringLiteral("Shoot"), QStringLiteral("Look 07")});
            journal.close(id, periods, {QStringLiteral("rec-07"), QStringLiteral("Look 07")},
                          ledger::JournalEntry::KeptReason::none);
            outbox.resume();
        }
        // All three have to be at rest: a request may be on its way while the journal is idle, and
        // an answer may still have to be written down.
        bool idle() const { return office.inFlight() == 0 && journal.idle() && outbox.idle(); }
    };
    Station a(installation, dir.filePath("a.sqlite"), {"user-token-1", "a@example.com"});
    Station b(installation, dir.filePath("b.sqlite"), {"user-token-2", "b@example.com"});
    // Opening only starts the reading of the file; both stations wait for it before they get a
    // session or close anything.
    waitFor([&] { return a.journal.loaded() && b.journal.loaded(); });
    a.outbox.setSession({a.user, QString::fromStdString(app), "token-1"});
    b.outbox.setSession({b.user, QString::fromStdString(app), "token-2"});

    // The read-to-write round trip as it is here.
    QElapsedTimer roundTrip;
    roundTrip.start();
    // A single close with the other station at rest, which gives the time to compare the gaps
    // below with.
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
            // Taken from the server's own record and not over a station's client, so the reading
            // adds no request to the race.
            const float before = minutes::read(QString::fromStdString(server.record("rec-07")["field_1105"]));
            a.close(6);
            // A condition that stays false makes this a pause during which the event loop still
            // runs, so the first station's requests go on meanwhile. For a gap of 0 it is left
            // out, and the second close follows in the same turn of the loop.
            if (gapMs > 0)
                waitFor([] { return false; }, gapMs);
            b.close(6);
            waitFor([&] { return a.idle() && b.idle() && a.outbox.count() == 0 && b.outbox.count() == 0; });
            const float after = minutes::read(QString::fromStdString(server.record("rec-07")["field_1105"]));
            // If both closes count, the record gains twice the minutes of 6 ticks; if the second
            // write was made from a value read before the first, it gains them once. The small
            // margin keeps the rounding of floats from passing for a loss.
            if (after - before < 2 * minutes::fromTicks(6) - 1e-4f)
                ++lost;
            // Closes minutes apart, as in a studio: each client's rate limit
            // (9 requests a second) has room again.
            waitFor([] { return false; }, 1100);
        }
        std::printf("  second close %2d ms after the first: one increment lost in %d of %d rounds\n", gapMs, lost,
                    kRounds);
        // Shows the last round of each gap: its final four requests, a read and a write from each
        // station, with times counted from the first of them. The order tells whether both reads
        // came before the first write.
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
    // Qt reads this variable when the application object is made, so it has to be set before that.
    // A platform chosen by the caller is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Preferences::openStore();
    // Tested first: the child started for the drain must only serve, and must not run the
    // benchmarks or start a child in turn.
    if (app.arguments().contains(QStringLiteral("--serve-drain-back-office")))
        return serveDrainBackOffice();
    if (app.arguments().contains(QStringLiteral("--drain-only"))) {
        drainMemory();
        return 0;
    }
    // The race runs with this argument and without it; the argument only leaves out the two longer
    // parts.
    if (!app.arguments().contains(QStringLiteral("--race-only"))) {
        syncCosts();
        drainMemory();
    }
    race();
    return 0;
}
