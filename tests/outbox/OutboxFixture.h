#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "backoffice/BackOffice.h"
#include "core/Preferences.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "support/ControllerHarness.h"
#include "support/FakeBackOffice.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace testing_support {

// An outbox over a database in a fresh folder, sending to a fake back office
// that knows the application, its REST API key (also in the test keyring),
// the session token-1 and two shot records: rec-07 (Look 07, 2.5 minutes)
// and rec-08 (Look 08). Retries come within a fraction of a second.
class OutboxFixture : public ::testing::Test {
protected:
    static inline const std::string kApp = "c0c0c0c0c0c0c0c0c0c0c0c0";
    static inline const std::string kKey = "cccccccc-3333-4ccc-8ccc-cccccccccccc";
    // The user of token-1, as the fake back office names it.
    static inline const BackOfficeUser kUser{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};

    void SetUp() override
    {
        resetSettings();
        Preferences::setClientID(QString::fromStdString(kApp));
        ASSERT_EQ(storeAppID(QString::fromStdString(kKey)), "");
        server.setApplication(kApp, kKey);
        server.addUser({"studio@example.com", "secret", "token-1", ""});
        server.setShotRecords("shoot-1", nlohmann::json::array({
                                             {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", "2.5"}},
                                             {{"id", "rec-08"}, {"field_162", "Look 08"}, {"field_1105", ""}},
                                         }));
        installation.backOfficeBaseURL = server.baseURL();
        start(QStringLiteral("token-1"));
    }
    void TearDown() override
    {
        EXPECT_TRUE(settle());
        stop();
    }

    // A login of kUser (or another user) on the fixture's application.
    static Outbox::Session session(const QString& token, const BackOfficeUser& user = kUser,
                                   const std::string& applicationId = kApp)
    {
        return {user, QString::fromStdString(applicationId), token};
    }

    // As at a start of the app: a new client, store and outbox over the
    // same file, with kUser logged in with the token given (none: nobody
    // logged in yet).
    void start(const QString& token)
    {
        backOffice = std::make_unique<BackOffice>(installation);
        store = std::make_unique<OutboxStore>(path());
        outbox = std::make_unique<Outbox>(*backOffice, *store, ControllerHarness::fastRetries());
        outbox->open();
        if (!token.isEmpty())
            outbox->setSession(session(token));
        ASSERT_TRUE(settle());
    }
    // As at a quit: whatever is being stored is on disk first.
    void stop()
    {
        ASSERT_TRUE(waitFor([&] { return !store->busy(); }));
        outbox.reset();
        store.reset();
        backOffice.reset();
    }
    void restart(const QString& token)
    {
        stop();
        start(token);
    }

    QString path() const { return dir.filePath(QStringLiteral("outbox.sqlite")); }

    static ShotUpdate update(const QString& recordId, const QString& minutes, bool complete = false)
    {
        ShotUpdate u;
        u.recordId = recordId;
        u.shotName = recordId == QLatin1String("rec-07") ? QStringLiteral("Look 07") : QStringLiteral("Look 08");
        u.applicationId = QString::fromStdString(kApp);
        u.bookedBy = kUser;
        u.timeField = QStringLiteral("field_1105");
        u.minutes = minutes;
        u.complete = complete;
        return u;
    }
    void add(const ShotUpdate& u) { ASSERT_EQ(await(outbox->add(u)).toStdString(), ""); }

    [[nodiscard]] bool settle()
    {
        return waitFor([&] { return backOffice->inFlight() == 0 && outbox->idle(); });
    }
    // Runs until the outbox holds nothing.
    [[nodiscard]] bool drained()
    {
        return waitFor([&] { return outbox->count() == 0; }) && settle();
    }
    std::optional<ShotUpdate> waiting(const char* recordId) const
    {
        return outbox->find(QString::fromLatin1(recordId));
    }

    std::vector<RecordedRequest> puts() const
    {
        std::vector<RecordedRequest> found;
        for (const auto& request : server.requests())
            if (request.method == "PUT")
                found.push_back(request);
        return found;
    }
    // The record as the updates have left it.
    nlohmann::json record(size_t index) const { return server.shotRecords("shoot-1")[index]; }

    QTemporaryDir dir;
    FakeBackOffice server;
    Installation installation;
    std::unique_ptr<BackOffice> backOffice;
    std::unique_ptr<OutboxStore> store;
    std::unique_ptr<Outbox> outbox;
};

}  // namespace testing_support
