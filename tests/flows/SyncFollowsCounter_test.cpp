// The sync and a real counter server side by side: a phone's connection spares
// the sync a script only while the phone keeps polling.
#include "counter/EventLoopGroup.h"
#include "counter/InterfaceSource.h"
#include "counter/Server.h"
#include "flows/SyncFixture.h"
#include "support/CounterClient.h"

using namespace testing_support;

namespace {
class SyncFollowsCounterTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        Server::Configuration configuration = Server::Configuration::standard();
        configuration.port = 0;
        configuration.eventLoopGroup = std::make_shared<EventLoopGroup>(1);
        server = std::make_unique<Server>(configuration, interfaces, &scripts);
        server->start();
        ASSERT_TRUE(server->localAddress());
        startWithFiringsByHand();
    }
    void TearDown() override
    {
        server->stop();
        SyncFixture::TearDown();
    }
    void phoneConnects() { ASSERT_TRUE(fetchCount(server->localAddress()->port())); }

    // How often the capture application was asked for its folder, by anyone.
    std::size_t folderQuestions() const
    {
        std::size_t n = 0;
        for (const auto& run : standIn.runs())
            n += run["kind"] == "captureFolder" ? 1 : 0;
        return n;
    }

    FixedInterfaces interfaces;
    std::unique_ptr<Server> server;
};
}  // namespace

TEST_F(SyncFollowsCounterTest, AfterThePhoneStopsPollingTheNextTickAsksTheCaptureApplication)
{
    phoneConnects();  // the counter asks the capture application: Look 07
    tamsel::LogCapture first;
    tick();
    EXPECT_TRUE(first.contains("Cap from server Look 07"));
    const std::size_t questionsAfterFirstTick = folderQuestions();
    tick();
    EXPECT_EQ(folderQuestions(), questionsAfterFirstTick + 1) << "no new connection: the sync asks for itself";

    // The photographer moves on; no phone connects any more.
    standIn.setCaptureFolder(captureRoot + "Look 08");
    tamsel::LogCapture log;
    tick();
    EXPECT_TRUE(log.contains("Cap from loop Look 08"));
    EXPECT_TRUE(log.contains("CAPTURE FOLDER HAS CHANGED from Look 07 to Look 08"));
    EXPECT_EQ(view().hello, "Syncing folder Look 08");
    const auto puts = updates();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, "/v1/objects/object_15/records/rec-07");
    EXPECT_EQ(puts[0].jsonBody(), (nlohmann::json{{"field_486", "Complete"}, {"field_1105", "2.6666667"}}));
}

TEST_F(SyncFollowsCounterTest, APhoneThatKeepsPollingKeepsTheSyncOffTheCaptureApplication)
{
    phoneConnects();
    tick();
    const std::size_t questions = folderQuestions();
    standIn.setCaptureFolder(captureRoot + "Look 08");
    phoneConnects();  // one script, the counter's
    tamsel::LogCapture log;
    tick();
    EXPECT_TRUE(log.contains("Cap from server Look 08"));
    EXPECT_EQ(folderQuestions(), questions + 1);
    EXPECT_EQ(updates().size(), 1u) << "the close of Look 07";
    EXPECT_EQ(view().hello, "Syncing folder Look 08");
}

TEST_F(SyncFollowsCounterTest, AConnectionBeforeTheStartIsNoLongerFresh)
{
    controller().stopSyncButton();
    settle();
    phoneConnects();  // Look 07, while the sync is stopped
    standIn.setCaptureFolder(captureRoot + "Look 08");
    startWithFiringsByHand();
    tamsel::LogCapture log;
    tick();
    EXPECT_TRUE(log.contains("Cap from loop Look 08"));
}
