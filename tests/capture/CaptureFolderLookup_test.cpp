#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>

#include "capture/CaptureFolderLookup.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "support/CaptureStandIn.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using testing_support::CaptureStandIn;
using testing_support::waitFor;

namespace {
// What one request was answered with, and how many runs the stand-in had
// recorded when the answer came.
struct Answered {
    ScriptOutcome outcome;
    std::size_t runsSoFar = 0;
};

class CaptureFolderLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::resetSettings();
        serverCaptureDir::reset();
    }
    void TearDown() override { serverCaptureDir::reset(); }

    std::future<Answered> ask(capture::CaptureFolderLookup& lookup)
    {
        // Shared with the callback because the answer may come after ask() has returned. A
        // callback destroyed uncalled would take the promise with it, and get() would throw
        // instead of waiting for ever.
        auto promise = std::make_shared<std::promise<Answered>>();
        auto future = promise->get_future();
        lookup.request([this, promise](const ScriptOutcome& outcome) {
            // Counted inside the callback, so the number belongs to the moment of the answer, not
            // to the moment the test reads the future.
            promise->set_value({outcome, standIn.runs().size()});
        });
        return future;
    }

    CaptureStandIn standIn;
    // Generous: these tests are about which run answers, not about hangs.
    ScriptRunner runner{std::chrono::seconds(30)};
};
}  // namespace

TEST_F(CaptureFolderLookupTest, EachRunIsPublishedBeforeItsRequestsAreAnswered)
{
    Preferences::setCaptureVersion(QStringLiteral("Capture One 20"));
    const QString path = QStringLiteral("/Volumes/Studio/Capture/Shot \"12\" \\ é ");
    standIn.setCaptureFolder(path);
    capture::CaptureFolderLookup lookup(runner);

    std::optional<QString> publishedWhenAnswered;
    std::promise<ScriptOutcome> answered;
    lookup.request([&](const ScriptOutcome& outcome) {
        // Written before set_value() and read only after get() returns, so the two threads never
        // touch it at once.
        publishedWhenAnswered = serverCaptureDir::get();
        answered.set_value(outcome);
    });
    const ScriptOutcome outcome = answered.get_future().get();
    ASSERT_TRUE(outcome.hasText());
    EXPECT_EQ(*outcome.text, path);
    EXPECT_EQ(publishedWhenAnswered, path);
    EXPECT_EQ(serverCaptureDir::takeFresh(), path);
    // The counter's script names its application itself, whatever the sync uses.
    ASSERT_EQ(standIn.runs().size(), 1u);
    EXPECT_EQ(standIn.runs()[0]["application"], "Capture One 11");
}

TEST_F(CaptureFolderLookupTest, AFailedRunIsLoggedOnceAndPublishesNothing)
{
    standIn.setDocumentOpen(false);
    serverCaptureDir::set("/earlier/Shot 3");
    // Uses up the freshness of the earlier value, so the takeFresh() at the end could only succeed
    // if the failed run had published something.
    ASSERT_TRUE(serverCaptureDir::takeFresh());
    capture::CaptureFolderLookup lookup(runner);
    tamsel::LogCapture log;
    const Answered answer = ask(lookup).get();
    EXPECT_EQ(answer.outcome.kind, ScriptOutcome::Kind::error);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("error: ")) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("(-1728)"), std::string::npos);
    EXPECT_EQ(serverCaptureDir::get(), "/earlier/Shot 3");
    EXPECT_FALSE(serverCaptureDir::takeFresh());
}

TEST_F(CaptureFolderLookupTest, ARequestAfterARunHasEndedStartsAnotherRun)
{
    capture::CaptureFolderLookup lookup(runner);
    standIn.setCaptureFolder("/first");
    EXPECT_EQ(ask(lookup).get().outcome.text, "/first");
    standIn.setCaptureFolder("/second");
    EXPECT_EQ(ask(lookup).get().outcome.text, "/second");
    EXPECT_EQ(standIn.runs().size(), 2u);
}

TEST_F(CaptureFolderLookupTest, RequestsMadeDuringARunShareTheNextOne)
{
    standIn.setCaptureFolder("/studio/Capture");
    standIn.setDelaySeconds(0.5);
    capture::CaptureFolderLookup lookup(runner);
    auto first = ask(lookup);
    // Without this wait the later requests could arrive before the first run has started, and
    // would not test sharing.
    ASSERT_TRUE(waitFor([&] { return standIn.running() == 1; }));
    std::vector<std::future<Answered>> during;
    for (int i = 0; i < 6; ++i)
        during.push_back(ask(lookup));
    ASSERT_TRUE(standIn.runs().empty()) << "the first run ended before the others asked";

    EXPECT_EQ(first.get().runsSoFar, 1u);
    for (auto& each : during) {
        const Answered answer = each.get();
        EXPECT_EQ(answer.outcome.text, "/studio/Capture");
        EXPECT_EQ(answer.runsSoFar, 2u);  // not the run under way when they asked
    }
    // One run for the first request and one for the six made during it: two in all, not seven.
    EXPECT_EQ(standIn.runs().size(), 2u);
}

TEST_F(CaptureFolderLookupTest, OnTheWayOutTheRunUnderWayAnswersAndTheWaitingGetNothing)
{
    standIn.setCaptureFolder("/studio/Capture");
    standIn.setDelaySeconds(0.5);
    // Declared outside the block so that they outlive the lookup, whose destruction settles the
    // waiting request.
    std::future<Answered> first, waiting;
    {
        capture::CaptureFolderLookup lookup(runner);
        first = ask(lookup);
        ASSERT_TRUE(waitFor([&] { return standIn.running() == 1; }));
        waiting = ask(lookup);
    }
    EXPECT_EQ(first.get().outcome.text, "/studio/Capture");
    EXPECT_EQ(waiting.get().outcome.kind, ScriptOutcome::Kind::nothing);
    EXPECT_EQ(standIn.runs().size(), 1u);
}
