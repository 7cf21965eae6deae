#include "ui/TimesheetWindow.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "ledger/Journal.h"
#include "support/AlertRecorder.h"
#include "support/WaitFor.h"
#include "support/WrapWorld.h"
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

QStringList rowTexts(QTableWidget* table, int row)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->item(row, column)->text();
    return cells;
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
    Services services = world.windowServices();
    QString askedApplication, askedShoot;
    services.journalEntries = [&](const QString& applicationId, const QString& shootId) {
        askedApplication = applicationId;
        askedShoot = shootId;
        return std::optional<std::vector<JournalEntry>>(twoStretches());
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

    button->click();
    auto* sheet = window.findChild<TimesheetWindow*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), "Timesheet — Spring");
    EXPECT_EQ(askedApplication, testing_support::ControllerHarness::kAppB) << "the login's application";
    EXPECT_EQ(askedShoot, "shoot-1");
    QTableWidget* rows = sheet->ui().timesheetRows;
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rowTexts(rows, 0), (QStringList{"Look 01", "2027-01-02 10:00:00–10:00:30", "0:30", "Capture-1",
                                              "studio@example.com", "confirmed"}));
    EXPECT_EQ(rowTexts(sheet->ui().timesheetTotals, 0), (QStringList{"Look 01", "2", "0:45", "0:30", "0:15"}));
    EXPECT_EQ(rowTexts(sheet->ui().timesheetTotals, 1), (QStringList{"All shots", "2", "0:45", "0:30", "0:15"}));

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
        [&](const QString&, const QString&) {
            return readable ? std::optional<std::vector<JournalEntry>>(twoStretches()) : std::nullopt;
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
    EXPECT_EQ(window.ui().timesheetStatus->text(), "The time journal could not be read, so no timesheet is shown.");
    EXPECT_EQ(window.ui().timesheetRows->rowCount(), 0);
    EXPECT_EQ(window.ui().timesheetTotals->rowCount(), 0);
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
    ASSERT_EQ(sheet.ui().timesheetRows->rowCount(), 1);
    EXPECT_EQ(sheet.ui().timesheetRows->item(0, 2)->text(), "0:30");

    const qint64 running =
        journal.begin({user, testing_support::ControllerHarness::kAppOther, "shoot-1", "Spring", "Look 02"});
    journal.extend(running, 2);
    EXPECT_EQ(sheet.ui().timesheetRows->rowCount(), 2) << "an open timesheet follows the journal";
    EXPECT_EQ(sheet.ui().timesheetRows->item(1, 5)->text(), "running");
    ASSERT_TRUE(testing_support::waitFor([&] { return journal.idle(); }));
}
