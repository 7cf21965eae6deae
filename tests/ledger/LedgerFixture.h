#pragma once

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "backoffice/BackOffice.h"
#include "core/Preferences.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "ledger/Delivery.h"
#include "support/Await.h"
#include "support/ControllerHarness.h"
#include "support/FakeBackOffice.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace testing_support {

// One station: a journal over its own file and the outbox that delivers it,
// with its own back-office client.
struct Station {
    Station(const Installation& installation, const QString& path, const QString& legacy = {},
            delivery::RetryTiming timing = ControllerHarness::fastRetries(), const QString& cache = {})
        : backOffice(installation), store(path, legacy, cache), journal(store), outbox(backOffice, journal, timing)
    {
        journal.open();
    }
    bool idle() const { return backOffice.inFlight() == 0 && journal.idle() && outbox.idle(); }

    BackOffice backOffice;
    ledger::JournalStore store;
    ledger::Journal journal;
    Delivery outbox;
};

// Stations sending to a fake back office that knows the application, its
// REST API key (also in the test keyring), the users of token-1 and token-2,
// and two shot records of shoot-1: rec-07 (Look 07, 2.5 minutes, no status)
// and rec-08 (Look 08, no time, status "Ready"). Retries come within a
// fraction of a second.
class LedgerFixture : public ::testing::Test {
protected:
    static inline const std::string kApp = "c0c0c0c0c0c0c0c0c0c0c0c0";
    static inline const std::string kKey = "cccccccc-3333-4ccc-8ccc-cccccccccccc";
    static inline const BackOfficeUser kUser{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
    static inline const BackOfficeUser kOther{QStringLiteral("user-token-2"), QStringLiteral("other@example.com")};

    void SetUp() override
    {
        resetSettings();
        Preferences::setClientID(QString::fromStdString(kApp));
        ASSERT_EQ(storeAppID(QString::fromStdString(kKey)), "");
        server.setApplication(kApp, kKey);
        server.addUser({"studio@example.com", "secret", "token-1", ""});
        server.addUser({"other@example.com", "secret", "token-2", ""});
        server.setShotRecords(
            "shoot-1", nlohmann::json::array({
                           {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", "2.5"}, {"field_486", ""}},
                           {{"id", "rec-08"}, {"field_162", "Look 08"}, {"field_1105", ""}, {"field_486", "Ready"}},
                       }));
        installation.backOfficeBaseURL = server.baseURL();
    }
    void TearDown() override { EXPECT_TRUE(settle()); }

    // A station over the journal file `name` in the test's folder, read and
    // (with a token) logged in.
    Station& station(const QString& name = QStringLiteral("a"), const QString& token = QStringLiteral("token-1"),
                     delivery::RetryTiming timing = ControllerHarness::fastRetries())
    {
        stations.push_back(std::make_unique<Station>(installation, path(name), legacyPath, timing, cachePath));
        Station& made = *stations.back();
        EXPECT_TRUE(waitFor([&] { return made.journal.loaded() || !made.journal.loadProblem().isEmpty(); }));
        if (!token.isEmpty())
            made.outbox.setSession(session(token));
        return made;
    }
    // As at a quit and a new start of the same station.
    Station& restart(Station& old, const QString& name = QStringLiteral("a"),
                     const QString& token = QStringLiteral("token-1"))
    {
        EXPECT_TRUE(waitFor([&] { return old.idle(); }));
        for (auto& s : stations)
            if (s.get() == &old)
                s.reset();
        return station(name, token);
    }
    static Delivery::Session session(const QString& token)
    {
        const BackOfficeUser& user = token == QLatin1String("token-2") ? kOther : kUser;
        return {user, QString::fromStdString(kApp), token};
    }
    QString path(const QString& name) const { return dir.filePath(name + QStringLiteral(".sqlite")); }

    // A stay of `periods` on the record's folder, closed and booked to it.
    static qint64 book(Station& s, const QString& recordId, int periods, const BackOfficeUser& owner = kUser)
    {
        const QString shot =
            recordId == QLatin1String("rec-07") ? QStringLiteral("Look 07") : QStringLiteral("Look 08");
        const qint64 id = s.journal.begin(
            {owner, QString::fromStdString(kApp), QStringLiteral("shoot-1"), QStringLiteral("Shoot One"), shot});
        s.journal.close(id, periods, {recordId, shot}, ledger::JournalEntry::KeptReason::none);
        s.outbox.resume();
        return id;
    }

    [[nodiscard]] bool settle()
    {
        return waitFor([&] {
            for (const auto& s : stations)
                if (s && !s->idle())
                    return false;
            return true;
        });
    }
    // Runs until nothing waits that the stations' logins could still send
    // (what is held for a user, or waits for another login, stays).
    [[nodiscard]] bool drained()
    {
        return waitFor([&] {
            for (const auto& s : stations) {
                if (!s)
                    continue;
                if (!s->idle())
                    return false;
                for (const ShotUpdate& update : s->outbox.updates())
                    if (update.state != ShotUpdate::State::failed && !s->outbox.waitsForLogin(update))
                        return false;
            }
            return true;
        });
    }
    // The record's time as the back office holds it.
    std::string total(const std::string& recordId) const
    {
        const nlohmann::json record = server.record(recordId);
        return record.value("field_1105", nlohmann::json("")).is_string() ? record.value("field_1105", std::string())
                                                                          : record["field_1105"].dump();
    }
    size_t count(const std::string& method, const std::string& recordId) const
    {
        size_t found = 0;
        for (const auto& request : server.requests())
            if (request.method == method && request.target == "/v1/objects/object_15/records/" + recordId)
                ++found;
        return found;
    }
    // The totals the PUTs to the record wrote, in order.
    std::vector<std::string> putTotals(const std::string& recordId) const
    {
        std::vector<std::string> totals;
        for (const auto& request : server.requests())
            if (request.method == "PUT" && request.target == "/v1/objects/object_15/records/" + recordId)
                totals.push_back(request.jsonBody()["field_1105"]);
        return totals;
    }
    // As held in memory, or else (settled for good) as on disk.
    static ledger::JournalEntry::State stateOf(Station& s, qint64 id)
    {
        if (const ledger::JournalEntry* entry = s.journal.find(id))
            return entry->state;
        const auto onDisk = await(s.journal.readShoot(QString::fromStdString(kApp), QStringLiteral("shoot-1")));
        for (const ledger::JournalEntry& entry : onDisk.value_or(std::vector<ledger::JournalEntry>()))
            if (entry.id == id)
                return entry.state;
        ADD_FAILURE() << "entry " << id << " is neither in memory nor on disk";
        return ledger::JournalEntry::State::discarded;
    }

    QTemporaryDir dir;
    QString legacyPath;
    // Where the stations' journals go while their data folder refuses them; empty: nowhere.
    QString cachePath;
    FakeBackOffice server;
    Installation installation;
    std::vector<std::unique_ptr<Station>> stations;
};

// Runs one statement on a journal file from a connection of its own.
inline void runOn(const QString& path, const QString& sql)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            ADD_FAILURE() << db.lastError().text().toStdString();
        QSqlQuery query(db);
        if (!query.exec(sql))
            ADD_FAILURE() << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
}
// Makes a journal file refuse a kind of statement, as a read-only file or a
// full disk does; `accept` takes the refusal back.
inline void refuse(const QString& path, const QString& operation)
{
    runOn(path, QStringLiteral("CREATE TRIGGER IF NOT EXISTS refuse_%1 BEFORE %1 ON entries "
                               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                    .arg(operation));
}
inline void accept(const QString& path, const QString& operation)
{
    runOn(path, QStringLiteral("DROP TRIGGER IF EXISTS refuse_") + operation);
}

}  // namespace testing_support
