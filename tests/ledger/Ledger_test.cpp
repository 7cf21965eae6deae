// The ledger without a window: a stretch left running by a kill is booked to
// the record the latest read named, and goes out at the next login without a
// sync; after a login the ledger reads each shoot holding that login's kept
// time and books what the read names, under that login only; a name several
// records have keeps its time until a user chooses the record.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>

#include "core/Log.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerFixture.h"

using namespace testing_support;
using ledger::JournalEntry;
using ledger::Ledger;

namespace {

class LedgerTest : public LedgerFixture {
protected:
    // The ledger of a station, logged in as the user of `token` (none: not logged in).
    std::unique_ptr<Ledger> ledgerOf(Station& s, const QString& token = {})
    {
        auto made = std::make_unique<Ledger>(&s.journal, &s.backOffice, installation);
        QObject::connect(made.get(), &Ledger::booked, &s.outbox, &Delivery::resume);
        if (!token.isEmpty())
            logIn(*made, s, token);
        return made;
    }
    static void logIn(Ledger& ledger, Station& s, const QString& token)
    {
        const Delivery::Session login = session(token);
        ledger.loggedIn(login.user, login.applicationId, login.token);
        s.outbox.setSession(login);
    }
    size_t recordReads() const
    {
        size_t reads = 0;
        for (const auto& request : server.requests())
            if (request.method == "GET" && request.target.find("/views/") != std::string::npos)
                ++reads;
        return reads;
    }
    static ShotRecord record(const QString& id, const QString& name, const QString& minutes = {})
    {
        ShotRecord made;
        made.id = id;
        made.name = name;
        made.minutes = minutes;
        return made;
    }
    static std::vector<ShotRecord> twins()
    {
        return {record(QStringLiteral("rec-61"), QStringLiteral("Twin 06"), QStringLiteral("1.5")),
                record(QStringLiteral("rec-62"), QStringLiteral("Twin 06"), QStringLiteral("4.0")),
                record(QStringLiteral("rec-07"), QStringLiteral("Look 07"), QStringLiteral("2.5"))};
    }
};

// A kill -9 some 47 s into a stay on a shot a read had named: the next start
// books the stay to that record, and it goes out at the login, with no sync
// and no read of the shoot.
TEST_F(LedgerTest, AStayLeftByAKillIsBookedToItsReadRecordAndGoesOutAtTheNextLogin)
{
    QProcess writer;
    writer.start(
        qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_journal_writer"),
        {path(QStringLiteral("a")), QStringLiteral("Look 07"), QStringLiteral("20"), QStringLiteral("rec-07")});
    ASSERT_TRUE(writer.waitForStarted()) << writer.errorString().toStdString();
    int stored = 0;
    ASSERT_TRUE(waitFor([&] {
        while (writer.canReadLine())
            stored = writer.readLine().trimmed().mid(3).toInt();
        return stored >= 9 || writer.state() == QProcess::NotRunning;
    })) << writer.readAllStandardError().toStdString();
    ASSERT_EQ(writer.state(), QProcess::Running) << writer.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return writer.state() == QProcess::NotRunning; }));
    ASSERT_GE(stored, 9);

    Station& next = station(QStringLiteral("a"), QString());
    const std::vector<JournalEntry> left = next.journal.waiting();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].state, JournalEntry::State::booked) << "not \"kept: not read yet\"";
    EXPECT_EQ(left[0].recordId, "rec-07");

    const std::unique_ptr<Ledger> ledger = ledgerOf(next, QStringLiteral("token-1"));
    ASSERT_TRUE(drained());
    // At least 42 of the 47 s: every period reported on disk.
    EXPECT_GE(std::stof(total("rec-07")) - 2.5f, 42.0f / 60.0f - 1e-4f) << total("rec-07");
    EXPECT_GE(std::stof(total("rec-07")) - 2.5f, static_cast<float>(stored) * 5.0f / 60.0f - 1e-4f);
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
    EXPECT_EQ(recordReads(), 0u) << "nothing kept: no read of the shoot was needed";
}

// The shot records could not be read since the Start: one stay was kept at a
// Quit, one left running by a kill, and another user's stay on the same
// station was kept too. After a healthy start, each login's read books its
// own, and only its own, under its own token.
TEST_F(LedgerTest, KeptTimeIsReadForAndBookedUnderItsOwnLoginOnly)
{
    {
        Station& before = station(QStringLiteral("a"), QString());
        const auto place = [](const BackOfficeUser& owner, const QString& folder) {
            return ledger::Journal::Place{owner, QString::fromStdString(kApp), QStringLiteral("shoot-1"),
                                          QStringLiteral("Shoot One"), folder};
        };
        const qint64 quit = before.journal.begin(place(kUser, QStringLiteral("Look 07")));
        before.journal.close(quit, 6, {}, JournalEntry::KeptReason::noReadYet);  // the Quit's close
        const qint64 killed = before.journal.begin(place(kUser, QStringLiteral("Look 08")));
        before.journal.extend(killed, 4);  // never closed: killed
        const qint64 other = before.journal.begin(place(kOther, QStringLiteral("Look 07")));
        before.journal.close(other, 12, {}, JournalEntry::KeptReason::noReadYet);
        ASSERT_TRUE(waitFor([&] { return before.idle(); }));
        stations.clear();
    }
    Station& next = station(QStringLiteral("a"), QString());
    ASSERT_EQ(next.journal.waiting().size(), 3u);
    for (const JournalEntry& entry : next.journal.waiting())
        EXPECT_EQ(entry.state, JournalEntry::State::kept) << entry.folder.toStdString();

    const std::unique_ptr<Ledger> ledger = ledgerOf(next, QStringLiteral("token-1"));
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1 && count("PUT", "rec-08") == 1; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(recordReads(), 1u) << "one read of the one shoot with kept time";
    EXPECT_EQ(total("rec-07"), "3.0") << "2.5 and the Quit's 30 s; not the other user's minute";
    EXPECT_EQ(total("rec-08"), "0.33333334") << "the killed stay's 20 s";
    for (const auto& request : server.requests()) {
        if (request.method == "PUT") {
            EXPECT_EQ(request.header("Authorization"), "token-1");
        }
    }
    const std::vector<JournalEntry> waiting = next.journal.waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].owner, kOther);
    EXPECT_EQ(waiting[0].state, JournalEntry::State::kept);

    // The other user's login reads for theirs.
    server.clearRequests();
    logIn(*ledger, next, QStringLiteral("token-2"));
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "4.0");
    EXPECT_EQ(server.requests().back().header("Authorization"), "token-2");
    EXPECT_TRUE(next.journal.waiting().empty());
}

// Two records named like the folder: the close is given to neither, its
// time is held until a user chooses one, and then goes to that one only.
TEST_F(LedgerTest, TimeOnANameTwoRecordsShareIsHeldUntilARecordIsChosen)
{
    Station& s = station();
    const std::unique_ptr<Ledger> ledger = ledgerOf(s, QStringLiteral("token-1"));
    ledger->shootSelected(QStringLiteral("shoot-1"), QStringLiteral("Spring"));
    // Time kept before the read, and a stay closed after it.
    ledger->syncStarted();
    ledger->stretchBegins(QStringLiteral("Twin 06"));
    EXPECT_FALSE(ledger->folderLeft(QStringLiteral("Twin 06"), 6).has_value());
    ledger->recordsRead(ledger->readKey(QStringLiteral("shoot-1")), twins());
    EXPECT_EQ(ledger->record(QStringLiteral("Twin 06")), nullptr) << "no record by guess";
    EXPECT_EQ(ledger->recordsNamed(QStringLiteral("Twin 06")), 2);
    ledger->stretchBegins(QStringLiteral("Twin 06"));
    tamsel::LogCapture log;
    EXPECT_FALSE(ledger->folderLeft(QStringLiteral("Twin 06"), 12).has_value());
    EXPECT_TRUE(
        log.contains("2 shots of Spring are named Twin 06: 1.0 minutes kept until the record is chosen in "
                     "the shot updates waiting"));
    ASSERT_TRUE(drained());
    EXPECT_EQ(count("PUT", "rec-61") + count("PUT", "rec-62"), 0u);
    for (const JournalEntry& entry : s.journal.waiting())
        EXPECT_EQ(entry.keptReason, JournalEntry::KeptReason::sameName);
    const QList<ShotUpdate> listed = s.outbox.updates();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].periods, 18);
    EXPECT_EQ(listed[0].state, ShotUpdate::State::failed);

    const std::vector<ShotRecord> offered = ledger->choices(QStringLiteral("shoot-1"), QStringLiteral("Twin 06"));
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].id, "rec-61");
    EXPECT_EQ(offered[1].id, "rec-62");
    EXPECT_FALSE(ledger->choose(QStringLiteral("shoot-1"), QStringLiteral("Twin 06"), QStringLiteral("rec-07")))
        << "only a record of that name";
    server.setShotRecords("shoot-1",
                          nlohmann::json::array({{{"id", "rec-61"}, {"field_162", "Twin 06"}, {"field_1105", "1.5"}},
                                                 {{"id", "rec-62"}, {"field_162", "Twin 06"}, {"field_1105", "4.0"}}}));
    EXPECT_TRUE(ledger->choose(QStringLiteral("shoot-1"), QStringLiteral("Twin 06"), QStringLiteral("rec-62")));
    ASSERT_TRUE(drained());
    EXPECT_EQ(count("PUT", "rec-62"), 1u);
    EXPECT_EQ(count("PUT", "rec-61"), 0u);
    EXPECT_EQ(total("rec-62"), "5.5") << "4.0 and the 90 s";
    EXPECT_TRUE(s.journal.waiting().empty());
}

// A read asked for under a login that has since ended names nothing.
TEST_F(LedgerTest, AReadOfAnEndedLoginNamesNothing)
{
    Station& s = station();
    const std::unique_ptr<Ledger> ledger = ledgerOf(s, QStringLiteral("token-1"));
    ledger->shootSelected(QStringLiteral("shoot-1"), QStringLiteral("Spring"));
    const Ledger::ReadKey asked = ledger->readKey(QStringLiteral("shoot-1"));
    ledger->syncStarted();
    ledger->stretchBegins(QStringLiteral("Look 07"));
    ledger->folderLeft(QStringLiteral("Look 07"), 6);
    ledger->loggedOut();
    logIn(*ledger, s, QStringLiteral("token-1"));
    const std::vector<ShotRecord> records{record(QStringLiteral("rec-07"), QStringLiteral("Look 07"))};
    const Ledger::Taken late = ledger->recordsRead(asked, records);
    EXPECT_FALSE(late.named);
    EXPECT_TRUE(late.booked.empty());
    EXPECT_FALSE(ledger->hasRecords(QStringLiteral("shoot-1")));
    // The new login's own read books it.
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.0");
}

}  // namespace
