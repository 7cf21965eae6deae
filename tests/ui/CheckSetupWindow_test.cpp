/*
 * Runs the setup checks against a prepared world and reads the results back from the window's
 * table, status line and buttons. SetupChecks does the work and the window follows it, so each
 * test starts a run, waits until running() turns false and then looks at the widgets. One test
 * follows the rows through a passing run and a failing one; the other checks the copied report and
 * that the App ID stays out of it.
 */
#include "ui/CheckSetupWindow.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "support/SetupWorld.h"
#include "support/WaitFor.h"
#include "ui_CheckSetupWindow.h"

using testing_support::SetupWorld;

namespace {
// Returns the text of one table row. A cell without an item counts as empty text, so the list has
// one entry per column and can be compared whole.
QStringList row(CheckSetupWindow& window, int index)
{
    QStringList cells;
    for (int column = 0; column < window.ui().checkRows->columnCount(); ++column) {
        const QTableWidgetItem* item = window.ui().checkRows->item(index, column);
        cells << (item ? item->text() : QString());
    }
    return cells;
}

// Counted from zero, so this is the fourth row of the table.
constexpr int kCaptureRow = 3;
}  // namespace

TEST(CheckSetupWindow, RowsFillInAsChecksFinishAndRunAgainStartsAfresh)
{
    SetupWorld world;
    // Half a second keeps the capture check unfinished long enough for the expectations right
    // after run() to see the row still at "… Checking".
    world.standIn.setDelaySeconds(0.5);
    setup::SetupChecks checks(world.environment());
    CheckSetupWindow window(checks);
    window.show();
    EXPECT_EQ(window.ui().checkSetupStatus->text(), "Not checked yet.");

    checks.run();
    // The counter is answered at once; the capture application takes its time.
    EXPECT_EQ(row(window, 5).first(), "✔ Passed");
    EXPECT_EQ(row(window, kCaptureRow), (QStringList{"… Checking", "Capture application", "", ""}));
    EXPECT_TRUE(window.ui().checkSetupStatus->text().startsWith("Checking… "))
        << window.ui().checkSetupStatus->text().toStdString();
    // The button stays disabled during a run and is enabled again at its end, which the click
    // further down depends on.
    EXPECT_FALSE(window.ui().runAgainButton->isEnabled());
    ASSERT_TRUE(testing_support::waitFor([&] { return !checks.running(); }));
    for (int i = 0; i < window.ui().checkRows->rowCount(); ++i)
        EXPECT_EQ(row(window, i).first(), "✔ Passed") << row(window, i).join(" | ").toStdString();
    EXPECT_EQ(window.ui().checkSetupStatus->text(), "Every check passed.");
    EXPECT_TRUE(window.ui().runAgainButton->isEnabled());

    world.standIn.setFailWith(-1743);
    window.ui().runAgainButton->click();
    // Read straight after the click, without waiting: the earlier "✔ Passed" has to be gone as
    // soon as the new run starts.
    EXPECT_EQ(row(window, kCaptureRow).first(), "… Checking");
    ASSERT_TRUE(testing_support::waitFor([&] { return !checks.running(); }));
    EXPECT_EQ(row(window, kCaptureRow),
              (QStringList{"✘ Failed", "Capture application",
                           "Tamsel is not allowed to send Apple events to \"Capture One 11\".",
                           "Allow Tamsel to control \"Capture One 11\" in System Settings → Privacy & Security → "
                           "Automation."}));
    EXPECT_EQ(window.ui().checkSetupStatus->text(), "1 of 7 checks failed; each says how to fix it.");
}

TEST(CheckSetupWindow, CopyReportPutsTheRowsOnTheClipboardForSupportWithoutTheAppID)
{
    SetupWorld world;
    // A back office that repeats the key it refuses.
    world.server.setCannedReply(
        testing_support::FakeBackOffice::Endpoint::objectRecords,
        {401, R"({"errors":[{"message":"Invalid API key )" + SetupWorld::kAppID.toStdString() + R"("}]})"});
    setup::SetupChecks checks(world.environment());
    CheckSetupWindow window(checks);
    checks.run();
    ASSERT_TRUE(testing_support::waitFor([&] { return !checks.running(); }));

    window.ui().copyReportButton->click();
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(report.startsWith("Tamsel setup check, for help@studio.test\n")) << report.toStdString();
    // The reply ends in the App ID itself, and the report shows "(App ID)" in its place: "Invalid
    // API key" followed by the key becomes "Invalid API key (App ID)".
    EXPECT_TRUE(
        report.contains("\nFAIL  Back office: The back office refused the App ID for application "
                        "5e1f2a3b4c5d6e7f80912a3b (401: Invalid API key (App ID)).\n      Fix: Check the App "
                        "ID in Tamsel → Preferences"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("\nPASS  Notifications: ")) << report.toStdString();
    // Looks through the whole report, not just the failed row, for the key.
    EXPECT_FALSE(report.contains(SetupWorld::kAppID));
    EXPECT_EQ(window.ui().checkSetupStatus->text(),
              "1 of 7 checks failed; each says how to fix it. The report is on the clipboard, for an e-mail to "
              "help@studio.test.");
}
