/*
 * Runs the wrap report window in a real event loop against a fake back office and capture folders
 * on disk. Opening the window starts an asynchronous read, so a test calls open or presses the
 * button, waits until busy is false, and only then compares labels, table rows, clipboard or
 * written file. Expected exports are built with the same wrap functions from the report the window
 * holds, which checks the wiring and leaves the formats to the table tests. The dialogs are
 * answered by handlers whose choices must be set before the button is clicked.
 */
#include "ui/WrapReportWindow.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include "support/AlertRecorder.h"
#include "support/WaitFor.h"
#include "support/WrapWorld.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"
#include "ui_WrapReportWindow.h"
#include "wrap/ReportTable.h"

using testing_support::AlertRecorder;
using testing_support::WrapWorld;

namespace {
// The two shots differ in what the totals count: rec-1 is Complete with 2.5 minutes, while rec-2
// has neither status nor minutes. With three captures in Look 01 this gives 2 shots, 1 Complete, 1
// with captures, 2:30 and 3.
nlohmann::json twoShots()
{
    return nlohmann::json::array({
        {{"id", "rec-1"}, {"field_162", "Look 01"}, {"field_486", "Complete"}, {"field_1000", "2.5"}},
        {{"id", "rec-2"}, {"field_162", "Look 02"}, {"field_486", ""}, {"field_1000", ""}},
    });
}

// Reads the label texts, so a test sees what the user sees. The expected lists rely on this order:
// shots, Complete, with captures, minutes, captures.
QStringList totals(WrapReportWindow& window)
{
    auto& ui = window.ui();
    return {ui.totalShots->text(), ui.totalComplete->text(), ui.totalWithCaptures->text(), ui.totalMinutes->text(),
            ui.totalCaptures->text()};
}

// Goes through the view's model and takes the display text, so the cells are compared as shown and
// in column order.
QStringList tableRow(WrapReportWindow& window, int row)
{
    QStringList cells;
    QAbstractItemModel* model = window.ui().wrapRows->model();
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
    return cells;
}

// The values of the sync that a report must never change.
QStringList syncValues(MainController& controller)
{
    // The gate's counters are part of the comparison because a report that took from the gate or
    // ticked it would shift the time of the sync's next read.
    const RefreshGate& gate = controller.sync().refreshGate();
    // The ledger may hold no record for the capture folder; the pointer is then null and an empty
    // text stands in its place.
    const ShotRecord* shot = controller.ledger().record(controller.sync().captureDir());
    return {controller.shotChanges().namesOf(controller.session().selected()).join('|'),
            controller.sync().captureDir(),
            controller.sync().activeCaptureDir(),
            shot ? shot->id + '|' + shot->minutes + '|' + shot->status : QString(),
            controller.session().token(),
            controller.session().selected(),
            QString::number(gate.pending()),
            QString::number(gate.ticks())};
}
}  // namespace

TEST(WrapReportWindow, OpensFromTheMainWindowForTheSelectedShootAndLeavesTheSyncAlone)
{
    // Declared first and so destroyed last: the recorder outlives the windows of the test.
    AlertRecorder dialogs;
    WrapWorld world;
    world.setShots(twoShots());
    world.folder("Look 01", 3);
    ViewController window(world.windowServices());
    window.viewDidLoad();
    // Whatever the start put on the queue has to finish first, or it could still change the button
    // after the check.
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    QPushButton* button = window.ui().wrapReportButton;
    EXPECT_FALSE(button->isEnabled()) << "logged out";

    RefreshGate& gate = window.controller().sync().refreshGate();
    // Logging in and having shoots is not enough for the button: it stays disabled until a row of
    // the shoot table is selected.
    window.controller().session().begin({"user-token-1", "studio@example.com"}, Preferences::clientID(), "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    EXPECT_FALSE(button->isEnabled()) << "no shoot selected";
    window.ui().shootTable->selectRow(0);
    EXPECT_TRUE(button->isEnabled());

    // A sync in the middle of a shot.
    window.controller().sync().syncIsOn("Look 02");
    // Three ticks since the sync's last read of the records.
    ASSERT_TRUE(gate.take());
    // Puts the gate in a state that differs from a fresh one, so that a reset by the report would
    // show in syncValues.
    for (int i = 0; i < 3; ++i)
        gate.tick();
    // Selecting the shoot read its shot list once.
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    // Taken only when the queue is idle. Otherwise the read started by selecting the shoot could
    // arrive later and be counted as the report's.
    const auto requestsBefore = world.h.server.requestCount();
    const QStringList before = syncValues(window.controller());
    button->click();
    // The report window is a child of the main window, which is how it is found without an
    // accessor.
    auto* report = window.findChild<WrapReportWindow*>();
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(testing_support::waitFor([&] { return !report->busy(); }));
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->windowTitle(), "Wrap Report — Spring");
    // Only rec-1 is Complete and only Look 01 has captures. Its 2.5 minutes read as 2:30, and
    // rec-2's empty minutes add nothing.
    EXPECT_EQ(totals(*report), (QStringList{"2", "1", "1", "2:30", "3"}));
    // Look 02 has no folder on disk. Its captures are a counted 0, while its unset status, minutes
    // and description stay blank.
    EXPECT_EQ(tableRow(*report, 1), (QStringList{"Look 02", "", "", "", "0", "no captures; not Complete"}));
    EXPECT_EQ(syncValues(window.controller()), before);
    // The report makes exactly one request of its own, even though selecting the shoot has read
    // the list already.
    EXPECT_EQ(world.h.server.requestCount(), requestsBefore + 1);

    // Logging out also runs through the operations queue, so the button is checked after the queue
    // is idle.
    window.controller().logoutAction();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_FALSE(button->isEnabled()) << "logged out again";
}

TEST(WrapReportWindow, ShowsTheReportAndExportsCopiesAndRecountsIt)
{
    AlertRecorder dialogs;
    WrapWorld world;
    world.setShots(twoShots());
    world.folder("Look 01", 3);
    // A folder that matches no shot gets a row of its own but stays out of the totals: the
    // captures below are 3, not 4.
    world.folder("Look 03", 1);
    // The window works on this queue by reference, so the queue is declared before it and
    // destroyed after it.
    OperationQueue operations;
    WrapReportWindow window(world.sources(), operations);
    // Controls that carry an accessible description must repeat their object name in it, and those
    // that are not labels need an accessible name too. Widgets without a description, such as the
    // inner parts of Qt's own controls, are passed over.
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (control->accessibleDescription().isEmpty())
            continue;
        EXPECT_EQ(control->accessibleDescription(), control->objectName());
        if (!qobject_cast<QLabel*>(control)) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        }
    }

    window.open(WrapWorld::request());
    // Checked before the event loop runs again: open itself sets the waiting text and keeps the
    // export disabled until there is a report.
    EXPECT_EQ(window.ui().wrapReportStatus->text(), "Reading the shot list…");
    EXPECT_FALSE(window.ui().exportCsvButton->isEnabled());
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    EXPECT_EQ(totals(window), (QStringList{"2", "1", "1", "2:30", "3"}));
    // Two shots and the folder without a shot. An assertion, because the next check reads the row
    // at index 2.
    ASSERT_EQ(window.ui().wrapRows->model()->rowCount(), 3);
    EXPECT_EQ(tableRow(window, 2), (QStringList{"Look 03", "", "", "", "1", "folder without a shot"}));
    EXPECT_TRUE(window.ui().wrapReportStatus->text().contains(world.parent()))
        << window.ui().wrapReportStatus->text().toStdString();

    window.ui().copyTableButton->click();
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    // Compared with the table made from the report on show, so the copy can't come from another
    // report or a later read.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), wrap::tsv(window.shown().report));
    EXPECT_TRUE(window.ui().wrapReportStatus->text().endsWith(" The table is on the clipboard."));

    QTemporaryDir out;
    // The recorder answers the save panel with this path, so it has to be set before the click.
    dialogs.saveChoice = out.filePath("Spring.csv");
    window.ui().exportCsvButton->click();
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    // Only the end of the suggested name is compared, which leaves open what stands before it.
    EXPECT_TRUE(dialogs.savePanels[0].suggestedName.endsWith("Spring wrap report.csv"));
    QFile written(*dialogs.saveChoice);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), wrap::csv(window.shown().report, "Spring", QDate::currentDate()));

    // Another parent, picked by the user: counted afresh.
    const QString other = world.root.filePath("Day 2");
    // The folders must exist before the file below is opened, since opening a file for writing
    // creates no folders. The inner folder a checks that only files count as captures.
    QDir().mkpath(other + "/Look 02/a");  // a folder, no capture
    // The temporary QFile is closed at the end of the statement and leaves an empty file, which is
    // enough to count as one capture.
    QFile(other + "/Look 02/b.IIQ").open(QIODevice::WriteOnly);
    dialogs.folderChoice = other;
    window.ui().chooseParentButton->click();
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    // The shots are the same, so the first, second and fourth totals stay. The one shot with
    // captures is now Look 02, with 1.
    EXPECT_EQ(totals(window), (QStringList{"2", "1", "1", "2:30", "1"}));
    // Look 03 has no folder under the new parent, so its row is gone and the two shots remain.
    EXPECT_EQ(window.ui().wrapRows->model()->rowCount(), 2);
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST(WrapReportWindow, AFailingBackOfficeShowsAFailureAndNoTotals)
{
    AlertRecorder dialogs;
    WrapWorld world;
    world.h.server.setOutage(true);
    OperationQueue operations;
    WrapReportWindow window(world.sources(), operations);
    window.open(WrapWorld::request());
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    // Only the start is fixed; the reason after the colon comes from the failed request.
    EXPECT_TRUE(window.ui().wrapReportStatus->text().startsWith("The shot list could not be read: "))
        << window.ui().wrapReportStatus->text().toStdString();
    // Dashes instead of zeros, so that a failed read can't be taken for a shoot without shots.
    EXPECT_EQ(totals(window), (QStringList{"—", "—", "—", "—", "—"}));
    EXPECT_EQ(window.ui().wrapRows->model()->rowCount(), 0);
    EXPECT_FALSE(window.ui().exportCsvButton->isEnabled());
    EXPECT_FALSE(window.ui().copyTableButton->isEnabled());
}

TEST(WrapReportWindow, OpeningTheReportAgainWhileTheSavePanelIsOpenExportsTheReportAsItWas)
{
    AlertRecorder dialogs;
    WrapWorld world;
    world.setShots(twoShots());
    world.folder("Look 01", 3);
    OperationQueue operations;
    WrapReportWindow window(world.sources(), operations);
    window.open(WrapWorld::request());
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    // Computed before the export starts, because the save handler opens the report again and the
    // window's own report may change under it.
    const QByteArray shown = wrap::csv(window.shown().report, "Spring", QDate::currentDate());

    QTemporaryDir out;
    const QString path = out.filePath("Spring.csv");
    // Runs in place of the save panel, in the middle of the export. Opening the report from here
    // starts a new read while the export still waits for its path, so the export must hold on to
    // the report it began with.
    Dialogs::setSaveHandler([&](QWidget*, Dialogs::SavePanel) -> QCoro::Task<std::optional<QString>> {
        window.open(WrapWorld::request());  // "Wrap Report…" pressed while the panel is open
        std::optional<QString> choice = path;
        co_return choice;
    });
    window.ui().exportCsvButton->click();
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), shown);
    // Guards the comparison above: two empty exports would be equal as well.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 6) << "shoot, blank, header, both shots, totals";
}

// Opened three times while the back office does not answer: the reads that a
// newer one replaced before their turn are not made at all.
TEST(WrapReportWindow, AReadReplacedBeforeItsTurnIsSkipped)
{
    AlertRecorder dialogs;
    WrapWorld world;
    // A short timeout lets the stalled reads fail quickly instead of holding up the test.
    world.h.backOffice->setLimits({.transferTimeout = std::chrono::milliseconds(300)});
    world.h.server.setStalled(testing_support::FakeBackOffice::Endpoint::shotRecords, true);
    OperationQueue operations;
    WrapReportWindow window(world.sources(), operations);
    // The event loop does not run between the presses. The first read is on its way, the second
    // waits and is replaced by the third, so two requests reach the server.
    for (int press = 0; press < 3; ++press)
        window.open(WrapWorld::request());
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    world.h.server.setStalled(testing_support::FakeBackOffice::Endpoint::shotRecords, false);
    EXPECT_EQ(world.h.server.requestCount(), 2u) << "the one on its way, and the newest";
    // The newest read runs into the timeout as well, since the stall is lifted only after the
    // wait; 300 ms is shown as 0.3 s.
    EXPECT_TRUE(window.ui().wrapReportStatus->text().contains("no answer within 0.3 s"))
        << window.ui().wrapReportStatus->text().toStdString();
}

// The report opens with the day: shots done of planned, the time worked here
// today, the median a shot and the first and last stretch.
TEST(WrapReportWindow, OpensWithTheDayInOneLine)
{
    AlertRecorder dialogs;
    WrapWorld world;
    world.setShots(twoShots());
    wrap::WrapSources sources = world.sources();
    // Date and clock are pinned, so that what counts as today does not depend on when the test
    // runs.
    const QDate today(2027, 1, 4);
    sources.now = [today] { return QDateTime(today, QTime(12, 0)); };
    sources.journal = [today](QString, QString) -> QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>> {
        // Look 01, 09:05–09:17, and a folder that is no shot, 09:20–09:50; yesterday's hour is not today's.
        std::vector<ledger::JournalEntry> entries(3);
        // Given in local time, as the line shows them, and converted to UTC when they go into the
        // entries.
        const QDateTime froms[] = {QDateTime(today, QTime(9, 5)), QDateTime(today, QTime(9, 20)),
                                   QDateTime(today.addDays(-1), QTime(15, 0))};
        const int minutes[] = {12, 30, 60};
        for (int i = 0; i < 3; ++i) {
            entries[i].id = i + 1;
            entries[i].folder = i == 1 ? QStringLiteral("Test shots") : QStringLiteral("Look 01");
            entries[i].recordId = i == 1 ? QString() : QStringLiteral("rec-1");
            entries[i].from = froms[i].toUTC();
            entries[i].until = entries[i].from.addSecs(minutes[i] * 60);
            // Twelve periods a minute, five seconds each: the 12-minute stretch has 144.
            entries[i].periods = minutes[i] * 12;
            entries[i].state = ledger::JournalEntry::State::confirmed;
        }
        co_return entries;
    };
    OperationQueue operations;
    WrapReportWindow window(sources, operations);
    window.open(WrapWorld::request());
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.busy(); }));
    // Worked time is 12 + 30 = 42 minutes, with the folder that is no shot included and
    // yesterday's 60 left out. The median takes shots only, so it is Look 01's 12:00. The last
    // end, 09:50, is the folder's.
    EXPECT_EQ(window.dayLine()->text(),
              "Today: 1 of 2 shots done · 42 min worked here · median 12:00 min a shot · first stretch 09:05, last "
              "until 09:50");
    // Asks whether the label would show when its window does, so the answer does not depend on the
    // window being on screen.
    EXPECT_TRUE(window.dayLine()->isVisibleTo(&window));

    // Without a journal there is no day to tell.
    WrapReportWindow without(world.sources(), operations);
    without.open(WrapWorld::request());
    ASSERT_TRUE(testing_support::waitFor([&] { return !without.busy(); }));
    EXPECT_FALSE(without.dayLine()->isVisibleTo(&without));
}
