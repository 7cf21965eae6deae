/*
 * Tests the button that starts and stops the capture counter, a small server a phone asks for the
 * number of captures, and what the window says about it. A test first sets the needs (interfaces,
 * launch and stop functions), then presses; the button is built from them at that first press,
 * looks up an address, launches, and reports to a RecordingView. Some tests launch the real server
 * on a loopback port and query it over a socket, others put a counting function in its place.
 * Running servers belong to the process and not to the button, so the fixture stops them after
 * each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

#include "capture/CaptureCountFeed.h"

#include "core/Log.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "flows/BackOfficeSession.h"
#include "flows/CounterButton.h"
#include "flows/StatusLine.h"
#include "support/Await.h"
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
        // The old value is compared, so the first call gives the addresses of first_ and later
        // calls give an empty list.
        return looks_++ == 0 ? first_.list() : std::vector<InterfaceEntry>{};
    }
    FixedInterfaces first_;

private:
    // Mutable because list() is const in the interface and still has to count its calls.
    mutable int looks_ = 0;
};

class CounterButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Preferences outlive the fixture; a capture folder set by an earlier test would otherwise
        // still be in force.
        resetSettings();
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        needs.downloadSite = QStringLiteral("counter.example.org");
        // The pointer is to the member itself, so a test may change or reassign interfaces
        // afterwards and the button sees the new addresses.
        needs.interfaces = &interfaces;
    }

    // A server left running would show up in the next test's launchedAddresses().
    void TearDown() override { counterServer::stopAll(); }

    // Presses the button and waits until its operation has ended.
    void press() { await(counter().start()); }
    // Clears what a press writes anew. The status text, the capture count and the visible controls
    // stay as they were.
    void forgetWhatWasShown()
    {
        view.alerts.clear();
        view.ip.clear();
        view.clipboard.clear();
        view.counterCode.clear();
    }
    // The application's launch, on a free loopback port.
    std::uint16_t launchOnFreePort()
    {
        const std::uint16_t port = freeLoopbackPort();
        // The port is captured by value because the local is gone by the time of the press;
        // interfaces is reached through the fixture.
        needs.launch = [this, port] {
            return counterServer::launch(counterServer::Options{port, &interfaces, nullptr});
        };
        // A button made earlier was built with the former launch function. Dropping it makes the
        // next counter() call build one with this port.
        counter_.reset();
        return port;
    }

    // Made at its first press, with the needs as the test has set them.
    CounterButton& counter()
    {
        if (!counter_)
            counter_ = std::make_unique<CounterButton>(view, needs);
        return *counter_;
    }

    // The declaration order matters: the button is built from view and needs, and needs points to
    // interfaces, so these come first and are destroyed after it.
    FixedInterfaces interfaces;
    CounterButton::Needs needs;
    RecordingView view;
    std::unique_ptr<CounterButton> counter_;
    // The window's own count of captures, beside the status line.
    BackOfficeSession session;
    // Built from view and session, which must therefore be declared above it. The tests do not
    // call it directly.
    StatusLine statusLine{view, nullptr, nullptr, session};
};

// Contains the download site and the address that SetUp sets, so a change there has to be made
// here too.
const QString kAlertText = QStringLiteral(
    "Use the client Tamsel App (download at counter.example.org) and enter IP Address: 127.0.0.1. The IP address has "
    "also been copied to your clipboard.");
}  // namespace

TEST_F(CounterButtonTest, WithoutAnAddressOnlyTheStatusLineChanges)
{
    FixedInterfaces none;
    // The list is not empty, but a link-local IPv6 address is not one the counter can offer to the
    // phone.
    none.addIPv6(QStringLiteral("en0"), QStringLiteral("fe80::1"));
    needs.interfaces = &none;
    int launches = 0;
    needs.launch = [&] {
        ++launches;
        return CounterLaunch{};
    };
    press();
    EXPECT_EQ(view.hello, "Error starting server. Switch network option in Tamsel -> Preferences.");
    EXPECT_TRUE(view.ip.isEmpty());
    EXPECT_TRUE(view.alerts.empty());
    EXPECT_TRUE(view.clipboard.isEmpty());
    // The address is looked up first, and without one the launch function is not reached.
    EXPECT_EQ(launches, 0);
}

TEST_F(CounterButtonTest, TheAlertFollowsAStartedServerWithoutLogin)
{
    const std::uint16_t port = launchOnFreePort();
    Preferences::setCapFolder(QStringLiteral("/no/such/folder"));
    // Keeps the alert open, which holds start() at that point. press() could not be used here: it
    // would wait for an operation that ends only once the alert is dismissed.
    view.holdAlerts = true;
    bool ended = false;
    QCoro::connect(counter().start(), &view, [&] { ended = true; });
    ASSERT_TRUE(waitFor([&] { return view.openAlerts == 1; }));
    // Asked while the alert is still open, so an answer proves that the server was listening
    // before the user was told.
    const auto replyAtAlert = fetchCount(port);
    view.dismissAlert();
    ASSERT_TRUE(waitFor([&] { return ended; }));

    EXPECT_EQ(view.ip, "Running on 127.0.0.1");
    EXPECT_EQ(view.clipboard, QStringList{"127.0.0.1"});
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0], (RecordingView::Alert{"Capture Counter Server Started", kAlertText}));
    ASSERT_TRUE(replyAtAlert) << "the server listens before the alert says so";
    EXPECT_EQ(replyAtAlert->bytes, "") << "no number for a folder it cannot list";
    EXPECT_EQ(view.counterCode, QStringLiteral("127.0.0.1:%1").arg(port));
}

TEST_F(CounterButtonTest, TheWindowShowsTheCodeForThePhoneAndItsOwnCountOfCaptures)
{
    // The feed is one object for the process, and a count from an earlier test would spoil the
    // check for an empty captureCount below.
    CaptureCountFeed::instance().reset();
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("Look 07"));
    QDir().mkpath(folder + QStringLiteral("/CaptureOne"));
    for (const char* name : {"IMG_1.IIQ", "IMG_2.IIQ", "IMG_3.IIQ", ".DS_Store"})
        QFile(folder + QLatin1Char('/') + QLatin1String(name)).open(QIODevice::WriteOnly);
    Preferences::setCapFolder(folder);

    const std::uint16_t port = launchOnFreePort();
    press();
    EXPECT_EQ(view.counterCode, QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_EQ(view.downloadSite, "counter.example.org");
    EXPECT_TRUE(view.captureCount.isEmpty()) << "nothing counted yet";

    // The phone is told every entry of the override; the window counts the
    // captures, the visible files.
    const auto reply = fetchCount(port);
    ASSERT_TRUE(reply);
    // Five entries: the CaptureOne folder, three IIQ files and .DS_Store. Without the folder and
    // the hidden file, the window's count is 3.
    EXPECT_EQ(reply->bytes, "5\n");
    // The window's count may arrive after the phone's reply, so it is waited for.
    EXPECT_TRUE(waitFor([&] { return view.captureCount == "3 captures in Look 07"; }))
        << view.captureCount.toStdString();
}

TEST_F(CounterButtonTest, APortThatIsTakenIsShownAsAFailureOnlyWhenAnotherProgramHoldsIt)
{
    struct Case {
        const char* name;
        bool anotherProgram;
    };
    for (const Case& c : {Case{"another program", true}, Case{"this Tamsel", false}}) {
        SCOPED_TRACE(c.name);
        // Ends the server that an earlier round may have left, so that launchedAddresses() speaks
        // of this round alone.
        counterServer::stopAll();
        forgetWhatWasShown();
        const std::uint16_t port = launchOnFreePort();
        int holder = -1;
        if (c.anotherProgram) {
            // A bare socket of this same process will do as the other program, because
            // counterServer did not open it and does not know it.
            holder = tcpSocket();
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(listen(holder, 1), 0);
        } else {
            press();
            ASSERT_EQ(counterServer::launchedAddresses().size(), 1u);
            forgetWhatWasShown();
        }

        // Made after the preparing press, so that it holds the lines of the press under test and
        // no others.
        tamsel::LogCapture log;
        press();
        ASSERT_EQ(view.alerts.size(), c.anotherProgram ? 1u : 0u);
        if (c.anotherProgram) {
            EXPECT_EQ(view.alerts[0].message, "Capture Counter Server Not Started");
            EXPECT_EQ(view.alerts[0].informative,
                      QStringLiteral("The counter could not start on 127.0.0.1: port %1 is used by another program. "
                                     "Quit that program (it may be Tamsel under another user account), then press "
                                     "Launch Shot Counter again.")
                          .arg(port));
            EXPECT_TRUE(view.ip.isEmpty());
            EXPECT_TRUE(view.clipboard.isEmpty());
            EXPECT_TRUE(view.counterCode.isEmpty());
            EXPECT_TRUE(counterServer::launchedAddresses().empty());
            bool logged = false;
            // The errno that follows is not compared, as its number differs between systems.
            for (const auto& line : log.lines())
                logged = logged || line.starts_with("[!] ERROR: failed to start server, errno:");
            EXPECT_TRUE(logged);
            close(holder);
        } else {
            // Its server runs: the address and the code stay, without the
            // alert again, and no other server starts.
            EXPECT_EQ(view.ip, "Running on 127.0.0.1");
            EXPECT_EQ(view.counterCode, QStringLiteral("127.0.0.1:%1").arg(port));
            EXPECT_EQ(counterServer::launchedAddresses().size(), 1u);
            EXPECT_FALSE(log.contains("[!] ERROR: failed to start server, errno:"));
            EXPECT_TRUE(fetchCount(port));
        }
    }
}

TEST_F(CounterButtonTest, StopCounterEndsTheServerAndFreesItsPort)
{
    const std::uint16_t port = launchOnFreePort();
    // Set before the first press, because the button is built from the needs at that moment.
    needs.stop = [] { counterServer::stopAll(); };
    press();
    // Besides proving that the server runs, this makes a real connection, which can leave the port
    // in TIME_WAIT after the stop.
    ASSERT_TRUE(fetchCount(port));
    EXPECT_TRUE(view.isVisible(MainView::Control::stopCaptureCounter));

    await(counter().stop());
    EXPECT_TRUE(counterServer::launchedAddresses().empty());
    EXPECT_EQ(view.ip, "Counter not running");
    EXPECT_TRUE(view.counterCode.isEmpty());
    EXPECT_FALSE(view.isVisible(MainView::Control::stopCaptureCounter));
    EXPECT_EQ(view.hello, "Capture counter stopped: its port is free again.");
    // The port is free: another program can listen on it (its connection's
    // TIME_WAIT aside, which no listener minds).
    const int other = tcpSocket();
    const int reuse = 1;
    // SO_REUSEADDR lets bind pass over connections in TIME_WAIT. A socket still listening on the
    // port would make bind fail all the same, so the check keeps its meaning.
    ASSERT_EQ(setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(listen(other, 1), 0);
    // The port has to be given back before the next press, which starts the counter on the same
    // one.
    close(other);

    // And the button starts it again, with its alert.
    forgetWhatWasShown();
    press();
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0].message, "Capture Counter Server Started");
    EXPECT_TRUE(fetchCount(port));
}

TEST_F(CounterButtonTest, AnAddressThatCannotBeBoundGivesTheReasonAndTheFix)
{
    // An address of the documentation range: no interface of this computer has it.
    interfaces = FixedInterfaces();
    interfaces.add(QStringLiteral("en0"), QStringLiteral("192.0.2.1"));
    // The launch is the real one, so the failure comes from the system's own refusal to bind the
    // address.
    launchOnFreePort();
    press();
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0].message, "Capture Counter Server Not Started");
    const QString text = view.alerts[0].informative;
    // The system's reason stands between the two checked parts and is left open, since its wording
    // varies.
    EXPECT_TRUE(text.startsWith("The counter could not start on 192.0.2.1: ")) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith("Choose another network interface in Tamsel -> Preferences, then press Launch Shot "
                      "Counter again."))
        << text.toStdString();
    EXPECT_TRUE(view.ip.isEmpty());
    EXPECT_TRUE(view.counterCode.isEmpty());
}

TEST_F(CounterButtonTest, AnAddressLostBetweenTheTwoLookupsKeepsTheFirst)
{
    VanishingInterfaces vanishing;
    vanishing.first_.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    needs.interfaces = &vanishing;
    int launches = 0;
    // This launch does not touch the interface list, so the looks that are counted are the
    // button's own.
    needs.launch = [&] {
        ++launches;
        CounterLaunch started;
        started.result = CounterLaunch::Result::started;
        started.port = 1818;
        return started;
    };
    press();
    // The second look finds nothing, and the address of the first one must still be shown and
    // copied into the alert text.
    EXPECT_EQ(view.ip, "Running on 127.0.0.1");
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0].informative, kAlertText);
    EXPECT_EQ(launches, 1);
}
