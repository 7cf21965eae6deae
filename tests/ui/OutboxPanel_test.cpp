// The count of shot updates waiting beside the status line, and the list it
// opens, with Retry and Discard taking their turn among the operations.
#include "ui/OutboxPanel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoroTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "backoffice/BackOffice.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "ledger/Delivery.h"
#include "support/AlertRecorder.h"
#include "support/Await.h"
#include "support/ControllerHarness.h"
#include "support/FakeBackOffice.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"
#include "sync/Minutes.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"

using namespace testing_support;

namespace {

// Runs the real window, outbox and journal against a fake back office, with the journal in a
// SQLite file in a temporary folder. Tests put work into the journal, let the outbox deliver it,
// and check three places: the panel's rows, the questions and alerts caught by `dialogs`, and the
// records the fake server ends up with.
class OutboxPanelTest : public ::testing::Test {
protected:
    static inline const std::string kApp = "c0c0c0c0c0c0c0c0c0c0c0c0";
    // The App ID the client stores. A test makes the server refuse it by giving the server a
    // different one for the same application.
    static inline const std::string kKey = "cccccccc-3333-4ccc-8ccc-cccccccccccc";
    static inline const BackOfficeUser kUser{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};

    void SetUp() override
    {
        resetSettings();
        Preferences::setClientID(QString::fromStdString(kApp));
        ASSERT_EQ(storeAppID(QString::fromStdString(kKey)), "");
        server.setRequireToken(false);
        server.setShotRecords(
            "shoot-1", nlohmann::json::array({{{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", ""}},
                                              {{"id", "rec-08"}, {"field_162", "Look 08"}, {"field_1105", ""}}}));
        journal.open();
        // The journal loads through the event loop. Waiting here means that the session starts,
        // and every test begins, with its entries in memory.
        ASSERT_TRUE(waitFor([&] { return journal.loaded(); }));
        outbox.setSession({kUser, QString::fromStdString(kApp), QStringLiteral("token-1")});
        // The window must be shown, since a child such as the panel counts as visible only when
        // its window is.
        window.show();
    }
    // Nothing may be left to resume into the window and the outbox once they are gone.
    void TearDown() override { EXPECT_TRUE(settled()); }

    // Static because it runs while the `window` member is being initialised. It hands over plain
    // pointers, so all three objects have to outlive the window.
    static Services services(BackOffice& office, ledger::Journal& journal, Delivery& outbox)
    {
        Services s;
        s.backOffice = &office;
        s.journal = &journal;
        s.outbox = &outbox;
        return s;
    }
    // A close of `periods` booked to the record, in shoot "Shoot One".
    void book(const char* recordId, const char* name, int periods)
    {
        // Goes to the journal directly, without a ledger or a folder being watched. Five seconds
        // make a period, so 60 periods read as 5:00 and 18 as 1:30.
        const qint64 id = journal.begin({kUser, QString::fromStdString(kApp), QStringLiteral("shoot-1"),
                                         QStringLiteral("Shoot One"), QString::fromLatin1(name)});
        journal.close(id, periods, {QString::fromLatin1(recordId), QString::fromLatin1(name)},
                      ledger::JournalEntry::KeptReason::none);
        // Prompts the outbox to take up the entry just closed; without a session it stays there
        // waiting.
        outbox.resume();
    }
    QString cell(int row, int column) { return panel().model().index(row, column).data().toString(); }
    // Looked up in the window at each call and dereferenced unchecked, so the panel has to exist
    // as a child of the window.
    OutboxPanel& panel() { return *window.findChild<OutboxPanel*>(); }
    QPushButton& button(const char* name) { return *panel().findChild<QPushButton*>(name); }
    // All three must be quiet in the same poll, because each can start work in another: an
    // operation may wake the outbox, and the outbox sends requests.
    bool settled()
    {
        return waitFor(
            [&] { return office.inFlight() == 0 && outbox.idle() && !window.controller().operations().busy(); });
    }

    // The order of these members matters. Each is built from those above it, and destruction runs
    // the other way: the window goes first, then the outbox and the journal it points to, then the
    // store before the folder that holds its file.
    AlertRecorder dialogs;
    FakeBackOffice server;
    // Called on the spot, as the server's address is known only once `server` has been
    // constructed.
    BackOffice office{[&] {
        Installation installation;
        installation.backOfficeBaseURL = server.baseURL();
        return installation;
    }()};
    QTemporaryDir dir;
    ledger::JournalStore store{dir.filePath(QStringLiteral("journal.sqlite"))};
    ledger::Journal journal{store};
    // The retry schedule has to be short enough for an update to go out again by itself within one
    // waitFor.
    Delivery outbox{office, journal, ControllerHarness::fastRetries()};
    ViewController window{services(office, journal, outbox)};
};

TEST_F(OutboxPanelTest, TheCountShowsWhileUpdatesWaitAndOpensTheirList)
{
    window.viewDidLoad();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(window.ui().outboxButton->isHidden());

    server.setApplication(kApp, "dddddddd-4444-4ddd-8ddd-dddddddddddd");  // refuses our key
    book("rec-07", "Look 07", 60);
    // A refused key is no passing fault: the update is set to failed and held for the user instead
    // of being tried again on a timer.
    ASSERT_TRUE(waitFor([&] { return outbox.find("rec-07")->state == ShotUpdate::State::failed; }));
    EXPECT_FALSE(window.ui().outboxButton->isHidden());
    EXPECT_EQ(window.ui().outboxButton->text(), "1 shot update waiting (1 held for you: open the list to see why)");
    server.setOutage(true);
    book("rec-08", "Look 08", 18);
    // One failed attempt must be over before the list is read, or the row would have no error text
    // to show yet.
    ASSERT_TRUE(waitFor([&] { return outbox.find("rec-08")->attempts >= 1; }));
    EXPECT_EQ(window.ui().outboxButton->text(), "2 shot updates waiting (1 held for you: open the list to see why)");

    QTest::mouseClick(window.ui().outboxButton, Qt::LeftButton);
    ASSERT_TRUE(panel().isVisible());
    ASSERT_EQ(panel().model().rowCount(), 2);
    // One text for each column, in the order of the model's columns; a new column needs an entry
    // here too. The 60 periods of Look 07 give the +5:00.
    const QStringList refused = {"Look 07",
                                 "Shoot One",
                                 "+5:00",
                                 "held",
                                 "The shot record could not be read: HTTP 401: Invalid API key",
                                 "on Retry",
                                 "studio@example.com"};
    for (int column = 0; column < OutboxTableModel::kColumnCount; ++column)
        EXPECT_EQ(cell(0, column), refused[column]) << column;
    EXPECT_EQ(cell(1, OutboxTableModel::shotColumn), "Look 08");
    // Retries go on during the outage, so the row may be caught between two attempts or in the
    // middle of one.
    EXPECT_TRUE(cell(1, OutboxTableModel::statusColumn) == "waiting" ||
                cell(1, OutboxTableModel::statusColumn) == "sending");
    EXPECT_FALSE(cell(1, OutboxTableModel::errorColumn).isEmpty());
    EXPECT_FALSE(button("retryButton").isEnabled()) << "nothing selected";

    // The back office back, and the key right again: the refused one goes
    // out on Retry, the waiting one by itself.
    server.setApplication(kApp, kKey);
    server.setOutage(false);
    // Selected only after the key and the connection are right again; a Retry before that would be
    // refused once more.
    panel().table().selectRow(0);
    QTest::mouseClick(&button("retryButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(panel().model().rowCount(), 0);
    EXPECT_TRUE(window.ui().outboxButton->isHidden());
    // Sixty periods of five seconds are 300 seconds, or 5.0 minutes, added to an empty field.
    EXPECT_EQ(server.shotRecords("shoot-1")[0]["field_1105"], "5.0");
    // Eighteen periods are 90 seconds, or 1.5 minutes. Nobody pressed Retry for this one.
    EXPECT_EQ(server.shotRecords("shoot-1")[1]["field_1105"], "1.5");
}

TEST_F(OutboxPanelTest, DiscardAsksFirstAndWaitsForTheOperationInFlight)
{
    outbox.endSession();  // nobody logged in: the update waits, and is never on its way
    book("rec-08", "Look 08", 18);
    window.showOutbox();
    panel().table().selectRow(0);

    // The first round answers no: the question is asked once and the update stays.
    dialogs.confirmAnswer = false;
    QTest::mouseClick(&button("discardButton"), Qt::LeftButton);
    ASSERT_TRUE(settled());
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].message, "Discard the update of Look 08?");
    EXPECT_EQ(dialogs.questions[0].informative,
              "Its 1:30 minutes will not be sent to the back office, now or with a later close.");
    EXPECT_EQ(outbox.count(), 1);

    // Another operation in flight: the discard takes its turn after it.
    QTimer gate;
    gate.setSingleShot(true);
    gate.start(std::chrono::minutes(1));
    // Keeps the operation queue busy for as long as the timer runs. The lambda refers to `gate`,
    // which therefore has to live until the operation has ended.
    window.controller().operations().enqueue(&window, [&gate]() -> QCoro::Task<> { co_await gate; });
    dialogs.confirmAnswer = true;
    panel().table().selectRow(0);
    QTest::mouseClick(&button("discardButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Still one question, the one from the first round: not only the removal but also the asking
    // waits for its turn.
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(outbox.count(), 1);
    // Restarts the timer with no delay, which lets the parked operation finish and the discard
    // run.
    gate.start(0);
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }));
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(panel().model().rowCount(), 0);
    EXPECT_TRUE(window.ui().outboxButton->isHidden());
    // Without a session nothing was sent, so the update was dropped purely on this side.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OutboxPanelTest, AnUpdateOnItsWayCannotBeDiscarded)
{
    // The server takes the PUT but holds back the answer, which keeps the update in its sending
    // state for as long as the test needs.
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
    book("rec-08", "Look 08", 18);
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 2; }));  // the record's read, then the PUT
    window.showOutbox();
    panel().table().selectRow(0);
    EXPECT_EQ(cell(0, OutboxTableModel::statusColumn), "sending");
    EXPECT_FALSE(button("discardButton").isEnabled());
    EXPECT_FALSE(button("retryButton").isEnabled());

    // Asked all the same (the list was opened before it left): refused, and said so.
    panel().discardSelected();
    ASSERT_TRUE(waitFor([&] { return !window.controller().operations().busy(); }));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "The update of Look 08 is on its way");
    EXPECT_EQ(outbox.count(), 1);

    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }));
    // The refused discard has neither lost the 1:30 nor booked it twice.
    EXPECT_EQ(server.shotRecords("shoot-1")[1]["field_1105"], "1.5");
    EXPECT_FALSE(button("discardButton").isEnabled()) << "nothing left to select";
}

// Hundreds of updates draining: the list is told about the rows that went or
// changed, never rebuilt, and a burst of the outbox's changes in one turn of
// the event loop is taken in once. Totals read as minutes and seconds.
TEST_F(OutboxPanelTest, TheListChangesOnlyWhatChangedAtMostOncePerTurn)
{
    outbox.endSession();  // everything waits for a login
    constexpr int kUpdates = 25;
    nlohmann::json records = nlohmann::json::array();
    for (int n = 0; n < kUpdates; ++n) {
        const QByteArray id = "rec-" + QByteArray::number(n);
        records.push_back({{"id", id.toStdString()}, {"field_162", id.toStdString()}, {"field_1105", ""}});
        // All of these are journalled under shoot-1, whatever shoot the server keeps the records
        // in; the updates find them by record id.
        book(id.constData(), id.constData(), 41);
    }
    // Put under a shoot of their own, so the two records from SetUp stay as they are.
    server.setShotRecords("shoot-2", records);
    window.showOutbox();
    OutboxTableModel& model = panel().model();
    ASSERT_EQ(model.rowCount(), kUpdates);
    // 41 periods are 205 seconds, which is 3 minutes and 25 seconds.
    EXPECT_EQ(cell(0, OutboxTableModel::totalColumn), "+3:25");
    EXPECT_EQ(cell(0, OutboxTableModel::statusColumn), "waiting for a login");
    QHeaderView* header = panel().table().horizontalHeader();
    for (int column = 0; column < OutboxTableModel::kColumnCount; ++column)
        EXPECT_NE(header->sectionResizeMode(column), QHeaderView::ResizeToContents) << column;

    // The spies start once the list is filled, so they count only what happens from here on.
    QSignalSpy refreshed(&model, &OutboxTableModel::refreshed);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    for (int n = 0; n < 50; ++n)
        Q_EMIT outbox.changed();
    // The fifty signals were emitted without a turn of the event loop; this single turn must take
    // them in as one refresh.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshed.count(), 1);

    // The last row is selected so that rows vanish while a selection exists further down.
    panel().table().selectRow(kUpdates - 1);
    // Logging in is what sets all the waiting updates going.
    outbox.setSession({kUser, QString::fromStdString(kApp), QStringLiteral("token-1")});
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0 && model.rowCount() == 0; }));
    EXPECT_EQ(resets.count(), 0) << "never rebuilt";
    // At least one, not 25: several updates may finish in the same turn, and their rows then go
    // together.
    EXPECT_GE(removed.count(), 1);
    // 205 seconds are 3.41666… minutes, which has no short decimal form, so the expected text
    // comes from the same conversion and not from the 3:25 on screen.
    EXPECT_EQ(server.shotRecords("shoot-2")[0]["field_1105"], minutes::text(minutes::fromTicks(41)).toStdString())
        << "the exact text still goes out";
}

}  // namespace

namespace {

// Time kept for a folder that is no shot is listed with its shoot and why;
// there is nothing to retry, and it can be discarded.
TEST_F(OutboxPanelTest, TimeKeptForAFolderWithoutARecordIsListedAndCanBeDiscarded)
{
    const qint64 id = journal.begin({kUser, QString::fromStdString(kApp), QStringLiteral("shoot-1"),
                                     QStringLiteral("Shoot One"), QStringLiteral("Look 99")});
    // The empty record and the reason noShot make this time that no delivery can send, in contrast
    // to what book() writes.
    journal.close(id, 6, {}, ledger::JournalEntry::KeptReason::noShot);
    window.showOutbox();
    ASSERT_TRUE(waitFor([&] { return panel().model().rowCount() == 1; }));
    EXPECT_EQ(cell(0, OutboxTableModel::shotColumn), "Look 99");
    EXPECT_EQ(cell(0, OutboxTableModel::shootColumn), "Shoot One");
    EXPECT_EQ(cell(0, OutboxTableModel::statusColumn), "kept");
    EXPECT_EQ(cell(0, OutboxTableModel::errorColumn), "kept: not a shot of the shoot");
    panel().table().selectRow(0);
    // Retry stays off even with the row selected, because no record exists that the time could go
    // to.
    EXPECT_FALSE(button("retryButton").isEnabled());
    ASSERT_TRUE(button("discardButton").isEnabled());

    dialogs.confirmAnswer = true;
    QTest::mouseClick(&button("discardButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return panel().model().rowCount() == 0; }));
    // Settled for good: it leaves memory once on disk, and is there as discarded.
    ASSERT_TRUE(waitFor([&] { return journal.find(id) == nullptr; }));
    // Reads the shoot back from the store, since the journal in memory no longer knows the entry.
    const auto onDisk = testing_support::await(journal.readShoot(QString::fromStdString(kApp), "shoot-1"));
    ASSERT_TRUE(onDisk);
    // Discarding marks the entry and does not delete it, so the time that was kept can still be
    // traced.
    ASSERT_EQ(onDisk->size(), 1u);
    EXPECT_EQ(onDisk->front().state, ledger::JournalEntry::State::discarded);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace

namespace {

// Time kept on a folder two shots are named like: the list offers both
// records under it, and the one chosen gets the time.
TEST_F(OutboxPanelTest, TimeOnASharedNameIsBookedToTheRecordChosenUnderTheList)
{
    window.viewDidLoad();
    ASSERT_TRUE(settled());
    server.setShotRecords("shoot-1",
                          nlohmann::json::array({{{"id", "rec-61"}, {"field_162", "Twin 06"}, {"field_1105", "1.5"}},
                                                 {{"id", "rec-62"}, {"field_162", "Twin 06"}, {"field_1105", "4.0"}}}));
    MainController& controller = window.controller();
    // The ledger is reached through the controller here, so the controller's own session has to
    // begin too, not just the outbox's.
    controller.session().begin(kUser, QString::fromStdString(kApp), QStringLiteral("token-1"));
    ledger::Ledger& ledger = controller.ledger();
    ledger.shootSelected(QStringLiteral("shoot-1"), QStringLiteral("Shoot One"));
    std::vector<ShotRecord> twins(2);
    // The same two records the server holds, with equal names and different totals, so that only
    // the id tells them apart.
    for (std::size_t i = 0; i < twins.size(); ++i) {
        twins[i].id = i == 0 ? QStringLiteral("rec-61") : QStringLiteral("rec-62");
        twins[i].name = QStringLiteral("Twin 06");
        twins[i].minutes = i == 0 ? QStringLiteral("1.5") : QStringLiteral("4.0");
    }
    // The key is taken after the shoot was selected, so these records count as a reading of the
    // current shoot.
    ledger.recordsRead(ledger.readKey(QStringLiteral("shoot-1")), twins);
    ledger.syncStarted();
    ledger.stretchBegins(QStringLiteral("Twin 06"));
    // Twelve periods are one minute. With two records of that name the ledger cannot tell whose it
    // is, so it is kept.
    ledger.folderLeft(QStringLiteral("Twin 06"), 12);
    ASSERT_TRUE(settled());

    QTest::mouseClick(window.ui().outboxButton, Qt::LeftButton);
    ASSERT_TRUE(panel().isVisible());
    ASSERT_EQ(panel().model().rowCount(), 1);
    EXPECT_FALSE(button("bookToRecordButton").isEnabled()) << "nothing selected";
    panel().table().selectRow(0);
    ASSERT_TRUE(button("bookToRecordButton").isEnabled());
    ASSERT_EQ(panel().records().count(), 2);
    EXPECT_TRUE(panel().records().itemText(0).contains("rec-61")) << panel().records().itemText(0).toStdString();
    // The total of 4.0 minutes is shown as 4:00, which helps the user tell the twins apart.
    EXPECT_TRUE(panel().records().itemText(1).contains("4:00")) << panel().records().itemText(1).toStdString();
    panel().records().setCurrentIndex(1);
    QTest::mouseClick(&button("bookToRecordButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return outbox.count() == 0; }));
    ASSERT_TRUE(settled());
    // 4.0 minutes and the one minute kept make 5.0; the other twin must stay at 1.5.
    EXPECT_EQ(server.record("rec-62")["field_1105"], "5.0");
    EXPECT_EQ(server.record("rec-61")["field_1105"], "1.5");
}

}  // namespace
