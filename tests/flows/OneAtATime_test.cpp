// Actions that arrive while another operation waits for the keyring or the
// capture application run after it, never inside it.
#include "flows/SyncFixture.h"
#include "support/FailingCredentialStore.h"
#include "support/HeldCredentialStore.h"

using testing_support::HeldCredentialStore;
using testing_support::SyncFixture;
using testing_support::waitFor;

namespace {
int linesStartingWith(const tamsel::LogCapture& log, const std::string& start)
{
    int count = 0;
    for (const auto& line : log.lines())
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}
}  // namespace

class OneAtATimeTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        startWithFiringsByHand();
        tick();  // Look 07 and its record
        ASSERT_EQ(currentShot().id, "rec-07");
        for (int i = 0; i < 11; ++i)
            tick();
        CredentialStore::setInstance(&store);
    }
    void TearDown() override
    {
        CredentialStore::setInstance(nullptr);
        SyncFixture::TearDown();
    }

    // Moves the capture application on and starts the closing tick; returns
    // once that tick waits at the keyring for its shot update, after the
    // slow scripts.
    void startClosingTickThatWaitsForTheKeyring()
    {
        standIn.setCaptureFolder(captureRoot + "Look 08");
        standIn.setDelaySeconds(0.3);
        store.holdReads = true;
        controller().sync().syncTimerFired();
        ASSERT_TRUE(controller().operations().busy());
    }
    void releaseTheKeyring()
    {
        ASSERT_TRUE(waitFor([&] { return store.waiting > 0; }));
        store.holdReads = false;
        store.release();
    }

    void pressDuringAClosingTick(MainView::Control button);

    HeldCredentialStore store;
};

// Stop (or Logout) pressed while a tick asks for the capture folder: the
// question is ended, and the Stop runs after the tick; its final pass closes
// Look 07 once, with the time up to the press.
void OneAtATimeTest::pressDuringAClosingTick(MainView::Control button)
{
    tamsel::LogCapture log;
    startClosingTickThatWaitsForTheKeyring();
    if (button == MainView::Control::logoutButton)
        controller().logoutAction();
    else
        controller().stopSyncButton();
    EXPECT_FALSE(view().isEnabled(button)) << "the button shows that its action waits";
    controller().sync().syncTimerFired();  // a firing meanwhile is dropped
    releaseTheKeyring();
    settle();

    EXPECT_EQ(linesStartingWith(log, "CAPTURE FOLDER HAS CHANGED from Look 07 to Look 08"), 1);
    EXPECT_EQ(linesStartingWith(log, "RUNNING last shot block"), 1);
    EXPECT_EQ(linesStartingWith(log, "Cap from loop "), 1) << "the tick's question was ended; the final pass's";
    EXPECT_EQ(linesStartingWith(log, "Time counter: 12 AND"), 1);
    EXPECT_EQ(linesStartingWith(log, "Time counter: "), 1);
    EXPECT_EQ(standIn.keywords("Look 07"), std::vector<QString>{"outerwear"}) << "Look 07 is pushed once";
    EXPECT_EQ(standIn.keywords("Look 08").size(), 1u) << "the final push";
    const auto puts = updates();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, "/v1/objects/object_15/records/rec-07");
    EXPECT_EQ(puts[0].jsonBody()["field_1105"], "3.5");
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(view().hello, "Metadata Syncing Stopped");
    EXPECT_TRUE(view().isEnabled(button));
}

TEST_F(OneAtATimeTest, StopDuringAClosingTickRunsAfterIt)
{
    pressDuringAClosingTick(MainView::Control::stopSync);
    EXPECT_EQ(h.controller->session().selected(), "shoot-1");
}

TEST_F(OneAtATimeTest, LogoutDuringAClosingTickRunsAfterIt)
{
    pressDuringAClosingTick(MainView::Control::logoutButton);
    EXPECT_EQ(h.controller->session().selected(), "");
    EXPECT_FALSE(view().isVisible(MainView::Control::logoutButton));
}

TEST_F(OneAtATimeTest, ALogoutPressedDuringAStartEndsTheSyncItStarted)
{
    controller().stopSyncButton();
    settle();
    store.holdReads = true;
    controller().startSyncButton();  // waits for the App ID
    controller().logoutAction();
    releaseTheKeyring();
    settle();

    ASSERT_TRUE(timer());
    EXPECT_FALSE(timer()->isActive()) << "no sync runs while logged out";
    EXPECT_EQ(view().hello, "Metadata Syncing Stopped");
    EXPECT_TRUE(view().isVisible(MainView::Control::startSyncOutlet));
    EXPECT_FALSE(view().isVisible(MainView::Control::stopSync));
    EXPECT_EQ(h.controller->session().selected(), "");
}

// A keyring that fails is said to fail: the start stops with the reason, and
// a closing tick keeps its update back rather than send an empty key.
TEST_F(OneAtATimeTest, AFailedKeyringReadIsReportedAndNeverSentAsAnEmptyKey)
{
    testing_support::FailingCredentialStore locked("the keyring is locked", true);
    CredentialStore::setInstance(&locked);
    tamsel::LogCapture log;
    standIn.setCaptureFolder(captureRoot + "Look 08");
    tick();
    EXPECT_TRUE(updates().empty());
    // Tried again while the tick's scripts run, and never sent.
    EXPECT_GE(linesStartingWith(log,
                                "There was a problem upating shot: the App ID could not be read from the "
                                "credential store (the keyring is locked)"),
              1);

    controller().stopSyncButton();
    settle();
    view().alerts.clear();
    controller().startSyncButton();
    settle();
    ASSERT_EQ(view().alerts.size(), 1u);
    EXPECT_EQ(view().alerts[0].message, "App ID Not Readable");
    EXPECT_TRUE(view().alerts[0].informative.contains("the keyring is locked"));
    EXPECT_FALSE(timer()->isActive());
}
