#include "ui/TimesheetWindow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include "ledger/Journal.h"
#include "support/AlertRecorder.h"
#include "support/WaitFor.h"
#include "support/WrapWorld.h"
#include "ui/TimesheetModel.h"
#include "ui/ViewController.h"
#include "ui_TimesheetWindow.h"
#include "ui_ViewController.h"

using ledger::JournalEntry;
using testing_support::AlertRecorder;
using testing_support::WrapWorld;

namespace {
std::vector<JournalEntry> twoStretches()
{
    JournalEntry first;
    first.folder = first.shotName = QStringLiteral("Look 01");
    first.recordId = QStringLiteral("rec-1");
    first.state = JournalEntry::State::confirmed;
    first.periods = 6;
    first.station = QStringLiteral("Capture-1");
    first.owner = {QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
    first.from = QDateTime(QDate(2027, 1, 2), QTime(10, 0)).toUTC();
    first.until = first.from.addSecs(30);
    JournalEntry second = first;
    second.state = JournalEntry::State::running;
    second.periods = 3;
    second.from = first.until;
    second.until = second.from.addSecs(15);
    return {first, second};
}

using Entries = std::optional<std::vector<JournalEntry>>;

QStringList rowTexts(QTableView* table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        cells << table->model()->index(row, column).data().toString();
    return cells;
}

int rowCount(QTableView* table)
{
    return table->model()->rowCount();
}

bool readIn(const TimesheetWindow& window)
{
    return testing_support::waitFor([&] { return !window.reading(); });
}
}  // namespace

TEST(TimesheetWindow, OpensFromBesideTheWrapReportForTheSelectedShootUnderTheLogin)
{
    AlertRecorder dialogs;
    WrapWorld world;
    {
        ViewController without(world.windowServices());
        EXPECT_TRUE(without.ui().timesheetButton->isHidden()) << "no journal, no timesheet";
    }
    world.setShots(nlohmann::json::array({{{"id", "rec-1"}, {"field_162", "Look 01 coat"}, {"field_1000", "0.5"}}}));
    Services services = world.windowServices();
    QString askedApplication, askedShoot;
    services.journalEntries = [&](QString applicationId, QString shootId) -> QCoro::Task<Entries> {
        askedApplication = applicationId;
        askedShoot = shootId;
        Entries entries = twoStretches();
        co_return entries;
    };
    ViewController window(std::move(services));
    window.viewDidLoad();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    QPushButton* button = window.ui().timesheetButton;
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(button->isEnabled()) << "logged out";

    window.controller().session().begin({"user-token-1", "studio@example.com"},
                                        testing_support::ControllerHarness::kAppB, "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    window.ui().shootTable->selectRow(0);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->isEnabled(), window.ui().wrapReportButton->isEnabled());

    // The shot list's latest read of the shoot names the record anew.
    ASSERT_TRUE(testing_support::waitFor([&] {
        const ShotListState& list = window.controller().shotList().list();
        return list.usableFor("shoot-1") && list.shots.size() == 1 && list.shots[0].shot.name == "Look 01 coat";
    }));

    button->click();
    auto* sheet = window.findChild<TimesheetWindow*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), "Timesheet — Spring");
    ASSERT_TRUE(readIn(*sheet));
    EXPECT_EQ(askedApplication, testing_support::ControllerHarness::kAppB) << "the login's application";
    EXPECT_EQ(askedShoot, "shoot-1");
    QTableView* rows = sheet->ui().timesheetRows;
    ASSERT_EQ(rowCount(rows), 2);
    EXPECT_EQ(rowTexts(rows, 0), (QStringList{"Look 01 coat", "2027-01-02 10:00:00–10:00:30", "0:30", "Capture-1",
                                              "studio@example.com", "confirmed"}));
    EXPECT_EQ(rows->model()->index(0, 0).data(Qt::ToolTipRole).toString(), "Look 01") << "its folder";
    EXPECT_EQ(rowTexts(sheet->ui().timesheetTotals, 0), (QStringList{"Look 01 coat", "2", "0:45", "0:30", "0:15"}));
    EXPECT_EQ(rowTexts(sheet->ui().timesheetTotals, 1), (QStringList{"All shots", "2", "0:45", "0:30", "0:15"}));
    EXPECT_EQ(sheet->ui().timesheetTotals->model()->headerData(TimesheetModel::confirmedColumn, Qt::Horizontal),
              "Confirmed from this computer");

    window.controller().logoutAction();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_FALSE(button->isEnabled()) << "logged out again";
}

TEST(TimesheetWindow, ExportsItsCsvAndShowsAnUnreadableJournalAsSuch)
{
    AlertRecorder dialogs;
    OperationQueue operations;
    bool readable = true;
    TimesheetWindow window(
        [&](QString, QString) -> QCoro::Task<Entries> {
            Entries entries;
            if (readable)
                entries = twoStretches();
            co_return entries;
        },
        operations);
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (control->objectName().isEmpty() || control->objectName().startsWith("qt_"))
            continue;
        if (control->accessibleDescription().isEmpty())
            continue;
        EXPECT_EQ(control->accessibleDescription(), control->objectName());
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    window.open(QStringLiteral("app"), QStringLiteral("shoot-1"), QStringLiteral("Spring"));
    ASSERT_TRUE(readIn(window));
    EXPECT_EQ(window.ui().timesheetStatus->text(),
              "2 stretches of time, 0:45 in all (0:15 not yet in the back office).");

    QTemporaryDir out;
    dialogs.saveChoice = out.filePath("sheet.csv");
    window.exportCsv();
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_TRUE(dialogs.savePanels[0].suggestedName.endsWith("Spring timesheet " +
                                                             QDate::currentDate().toString(Qt::ISODate) + ".csv"));
    QFile written(*dialogs.saveChoice);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        written.readAll().startsWith("Timesheet,Spring," + QDate::currentDate().toString(Qt::ISODate).toUtf8()));
    EXPECT_EQ(window.ui().timesheetStatus->text(), "Exported to " + *dialogs.saveChoice + ".");

    readable = false;
    window.refresh();
    ASSERT_TRUE(readIn(window));
    EXPECT_EQ(window.ui().timesheetStatus->text(), "The time journal could not be read, so no timesheet is shown.");
    EXPECT_EQ(rowCount(window.ui().timesheetRows), 0);
    EXPECT_EQ(rowCount(window.ui().timesheetTotals), 0);
    EXPECT_FALSE(window.ui().exportTimesheetButton->isEnabled());
}

TEST(TimesheetWindow, ReadsTheJournalOfTheLoginAndFollowsIt)
{
    AlertRecorder dialogs;
    WrapWorld world;
    Services services = world.windowServices();
    services.journal = world.h.journal.get();
    ViewController window(std::move(services));
    ASSERT_FALSE(window.ui().timesheetButton->isHidden());
    window.controller().session().begin({"user-token-1", "studio@example.com"},
                                        testing_support::ControllerHarness::kAppOther, "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.controller().session().select("shoot-1");

    ledger::Journal& journal = *world.h.journal;
    const BackOfficeUser user{"user-token-1", "studio@example.com"};
    const qint64 first =
        journal.begin({user, testing_support::ControllerHarness::kAppOther, "shoot-1", "Spring", "Look 01"});
    journal.close(first, 6, {"rec-1", "Look 01"}, JournalEntry::KeptReason::none);
    // Another application's time is not this shoot's timesheet.
    journal.close(journal.begin({user, testing_support::ControllerHarness::kAppA, "shoot-1", "Spring", "Look 01"}), 6,
                  {"rec-1", "Look 01"}, JournalEntry::KeptReason::none);

    TimesheetWindow& sheet = window.showTimesheet();
    ASSERT_TRUE(readIn(sheet));
    QTableView* rows = sheet.ui().timesheetRows;
    ASSERT_EQ(rowCount(rows), 1);
    EXPECT_EQ(rowTexts(rows, 0)[TimesheetModel::lengthColumn], "0:30");

    const qint64 running =
        journal.begin({user, testing_support::ControllerHarness::kAppOther, "shoot-1", "Spring", "Look 02"});
    journal.extend(running, 2);
    ASSERT_TRUE(testing_support::waitFor([&] { return rowCount(rows) == 2; }))
        << "an open timesheet follows the journal";
    EXPECT_EQ(rowTexts(rows, 1)[TimesheetModel::stateColumn], "running");
    ASSERT_TRUE(testing_support::waitFor([&] { return journal.idle(); }));
}

// A tick brings the running entry up to date: the view hears of its row and
// of the totals it adds to, never of the rows before it, and the journal's
// changes of one turn make one read.
TEST(TimesheetWindow, ATickChangesTheRunningRowAndTheTotalsOnly)
{
    AlertRecorder dialogs;
    WrapWorld world;
    ledger::Journal& journal = *world.h.journal;
    const QString app = testing_support::ControllerHarness::kAppOther;
    const BackOfficeUser user{"user-token-1", "studio@example.com"};
    journal.close(journal.begin({user, app, "shoot-1", "Spring", "Look 01"}), 6, {"rec-01", "Look 01"},
                  JournalEntry::KeptReason::none);
    journal.close(journal.begin({user, app, "shoot-1", "Spring", "Look 02"}), 6, {"rec-02", "Look 02"},
                  JournalEntry::KeptReason::none);
    // Running, it names no record yet: its folder is a total of its own until it is closed.
    const qint64 running = journal.begin({user, app, "shoot-1", "Spring", "Look 01"});
    journal.extend(running, 1);

    OperationQueue operations;
    TimesheetWindow window(
        [&](QString applicationId, QString shootId) -> QCoro::Task<Entries> {
            Entries entries = journal.entriesOfShoot(applicationId, shootId);
            co_return entries;
        },
        operations);
    QObject::connect(&journal, &ledger::Journal::changed, &window, &TimesheetWindow::refresh);
    window.open(app, "shoot-1", "Spring");
    ASSERT_TRUE(readIn(window));
    ASSERT_EQ(rowCount(window.ui().timesheetRows), 3);
    ASSERT_EQ(rowCount(window.ui().timesheetTotals), 4);  // rec-01, rec-02, the running folder, all

    struct Spies {
        QSignalSpy reset, changed, inserted, removed;
        explicit Spies(TimesheetModel& model)
            : reset(&model, &QAbstractItemModel::modelReset),
              changed(&model, &QAbstractItemModel::dataChanged),
              inserted(&model, &QAbstractItemModel::rowsInserted),
              removed(&model, &QAbstractItemModel::rowsRemoved)
        {
        }
        // The rows [first, last] of each dataChanged.
        std::vector<std::pair<int, int>> changedRows() const
        {
            std::vector<std::pair<int, int>> runs;
            for (const QList<QVariant>& signal : changed)
                runs.emplace_back(signal[0].toModelIndex().row(), signal[1].toModelIndex().row());
            return runs;
        }
    };
    Spies rows(window.rowsModel());
    Spies totals(window.totalsModel());
    QSignalSpy reads(&window, &TimesheetWindow::refreshed);

    journal.extend(running, 2);
    journal.extend(running, 3);  // two changes in one turn: one read
    ASSERT_TRUE(testing_support::waitFor([&] { return reads.count() == 1 && !window.reading(); }));
    EXPECT_EQ(rowTexts(window.ui().timesheetRows, 2)[TimesheetModel::lengthColumn], "0:15");
    EXPECT_EQ(rows.changedRows(), (std::vector<std::pair<int, int>>{{2, 2}})) << "the running row only";
    EXPECT_EQ(totals.changedRows(), (std::vector<std::pair<int, int>>{{2, 3}})) << "its shot and the shoot";
    EXPECT_EQ(rowTexts(window.ui().timesheetTotals, 2), (QStringList{"Look 01", "1", "0:15", "0:00", "0:15"}));
    EXPECT_EQ(rowTexts(window.ui().timesheetTotals, 3), (QStringList{"All shots", "3", "1:15", "0:00", "1:15"}));
    for (const Spies* spies : {&rows, &totals}) {
        EXPECT_EQ(spies->reset.count(), 0);
        EXPECT_EQ(spies->inserted.count(), 0);
        EXPECT_EQ(spies->removed.count(), 0);
    }

    // The move to another shot: the stretch left is closed, a row comes for the new one.
    journal.close(running, 3, {"rec-01", "Look 01"}, JournalEntry::KeptReason::none);
    const qint64 next = journal.begin({user, app, "shoot-1", "Spring", "Look 03"});
    journal.extend(next, 1);
    ASSERT_TRUE(testing_support::waitFor([&] { return reads.count() == 2 && !window.reading(); }));
    EXPECT_EQ(rows.reset.count(), 0);
    ASSERT_EQ(rows.inserted.count(), 1);
    EXPECT_EQ(rows.inserted[0][1].toInt(), 3);
    EXPECT_EQ(rowTexts(window.ui().timesheetRows, 3)[TimesheetModel::shotColumn], "Look 03");
    EXPECT_EQ(rowTexts(window.ui().timesheetRows, 2)[TimesheetModel::stateColumn], "booked");
    ASSERT_EQ(rowCount(window.ui().timesheetTotals), 4);
    EXPECT_EQ(rowTexts(window.ui().timesheetTotals, 0), (QStringList{"Look 01", "2", "0:45", "0:00", "0:45"}));
    EXPECT_EQ(rowTexts(window.ui().timesheetTotals, 2)[TimesheetModel::totalShotColumn], "Look 03");
    ASSERT_TRUE(testing_support::waitFor([&] { return journal.idle(); }));
}
