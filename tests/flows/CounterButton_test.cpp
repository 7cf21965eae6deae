#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "capture/CaptureCountFeed.h"

#include "core/Log.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "flows/MainController.h"
#include "support/CounterClient.h"
#include "support/RecordingView.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using namespace testing_support;

namespace {
// An interface list that loses its addresses after the first look.
class VanishingInterfaces : public InterfaceSource {
public:
    std::vector<InterfaceEntry> list() const override
    {
        return looks_++ == 0 ? first_.list() : std::vector<InterfaceEntry>{};
    }
    FixedInterfaces first_;

private:
    mutable int looks_ = 0;
};

class CounterButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        services.installation.companionDownloadSite = QStringLiteral("counter.example.org");
        services.interfaces = &interfaces;
    }

    MainController& controller()
    {
        if (!controller_)
            controller_ = std::make_unique<MainController>(view, services);
        return *controller_;
    }

    FixedInterfaces interfaces;
    Services services;
    RecordingView view;
    std::unique_ptr<MainController> controller_;
};

const QString kAlertText = QStringLiteral(
    "Use the client Tamsel App (download at counter.example.org) and enter IP Address: 127.0.0.1. The IP address has "
    "also been copied to your clipboard.");
}  // namespace

TEST_F(CounterButtonTest, WithoutAnAddressOnlyTheStatusLineChanges)
{
    FixedInterfaces none;
    none.addIPv6(QStringLiteral("en0"), QStringLiteral("fe80::1"));
    services.interfaces = &none;
    int launches = 0;
    services.launchCounterServer = [&] { ++launches; };
    controller().shotCounterButtonClicked();
    EXPECT_EQ(view.hello, "Error starting server. Switch network option in Tamsel -> Preferences.");
    EXPECT_TRUE(view.ip.isEmpty());
    EXPECT_TRUE(view.alerts.empty());
    EXPECT_TRUE(view.clipboard.isEmpty());
    EXPECT_EQ(launches, 0);
}

TEST_F(CounterButtonTest, StartsAServerThatServesAfterTheAlertWithoutLogin)
{
    const std::uint16_t port = freeLoopbackPort();
    std::unique_ptr<counterServer> server;
    size_t alertsAtLaunch = 99;
    services.launchCounterServer = [&] {
        alertsAtLaunch = view.alerts.size();
        server = std::make_unique<counterServer>(counterServer::Options{port, &interfaces, nullptr});
    };
    Preferences::setCapFolder(QStringLiteral("/no/such/folder"));
    controller().shotCounterButtonClicked();

    EXPECT_EQ(view.ip, "Running on 127.0.0.1");
    EXPECT_EQ(view.clipboard, QStringList{"127.0.0.1"});
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0], (RecordingView::Alert{"Capture Counter Server Started", kAlertText}));
    EXPECT_EQ(alertsAtLaunch, 1u);  // the server starts once the alert is dismissed
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitUntilStarted());
    const auto reply = fetchCount(port);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, "0\n");
}

TEST_F(CounterButtonTest, TheWindowShowsTheCodeForThePhoneAndTheCountThePhoneIsTold)
{
    CaptureCountFeed::instance().reset();
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("Look 07"));
    QDir().mkpath(folder);
    for (const char* name : {"IMG_1.IIQ", "IMG_2.IIQ", "IMG_3.IIQ"})
        QFile(folder + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
    Preferences::setCapFolder(folder);

    const std::uint16_t port = freeLoopbackPort();
    std::unique_ptr<counterServer> server;
    services.launchCounterServer = [&] {
        server = std::make_unique<counterServer>(counterServer::Options{port, &interfaces, nullptr});
    };
    controller().shotCounterButtonClicked();
    EXPECT_EQ(view.counterCode, "127.0.0.1:1818");
    EXPECT_EQ(view.downloadSite, "counter.example.org");
    EXPECT_TRUE(view.captureCount.isEmpty()) << "nothing counted yet";

    ASSERT_TRUE(server && server->waitUntilStarted());
    const auto reply = fetchCount(port);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, "3\n");
    EXPECT_TRUE(waitFor([&] { return view.captureCount == "3 captures in Look 07"; }))
        << view.captureCount.toStdString();
}

TEST_F(CounterButtonTest, WithThePortTakenTheUserIsStillToldAndTheFailureIsLogged)
{
    const std::uint16_t port = freeLoopbackPort();
    counterServer holder(counterServer::Options{port, &interfaces, nullptr});
    ASSERT_TRUE(holder.waitUntilStarted());

    tamsel::LogCapture log;
    std::unique_ptr<counterServer> second;
    services.launchCounterServer = [&] {
        second = std::make_unique<counterServer>(counterServer::Options{port, &interfaces, nullptr});
    };
    controller().shotCounterButtonClicked();
    EXPECT_EQ(view.ip, "Running on 127.0.0.1");
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0].message, "Capture Counter Server Started");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->waitUntilStarted());
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || line.starts_with("[!] ERROR: failed to start server, errno:");
    EXPECT_TRUE(logged);
    EXPECT_TRUE(fetchCount(port));  // the first server is undisturbed
}

TEST_F(CounterButtonTest, AnAddressLostBetweenTheTwoLookupsKeepsTheFirst)
{
    VanishingInterfaces vanishing;
    vanishing.first_.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    services.interfaces = &vanishing;
    int launches = 0;
    services.launchCounterServer = [&] { ++launches; };
    controller().shotCounterButtonClicked();
    EXPECT_EQ(view.ip, "Running on 127.0.0.1");
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0].informative, kAlertText);
    EXPECT_EQ(launches, 1);
}
