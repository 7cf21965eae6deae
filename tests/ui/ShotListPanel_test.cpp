#include "ui/ShotListPanel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include "support/AlertRecorder.h"
#include "support/WaitFor.h"
#include "support/WrapWorld.h"
#include "ui/ShotListModel.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"

using testing_support::AlertRecorder;
using testing_support::WrapWorld;

namespace {
// Reads through the view's own model, so the texts come in the order and number the user sees,
// after sorting and filtering, and not in record order.
QStringList column(QTableView* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts << table->model()->index(row, column).data().toString();
    return texts;
}
}  // namespace

// A total that is no plain number is shown as the back office holds it,
// never as 0:00 nor as what waits to be added to it.
TEST(ShotListPanel, ATotalThatIsNoNumberIsShownAsItIs)
{
    // Locals are destroyed in reverse order, so the recorder and the world, declared before the
    // window, outlive it and the services it was given.
    AlertRecorder dialogs;
    WrapWorld world;
    world.setShots(nlohmann::json::array({
        {{"id", "rec-1"}, {"field_162", "Look 01"}, {"field_486", ""}, {"field_1000", "1,234.5"}},
        {{"id", "rec-2"}, {"field_162", "Look 02"}, {"field_486", ""}, {"field_1000", "1e3"}},
        {{"id", "rec-3"}, {"field_162", "Look 03"}, {"field_486", ""}, {"field_1000", "1234.5"}},
    }));
    ViewController window(world.windowServices());
    window.viewDidLoad();
    // viewDidLoad may leave operations running; they are finished here so that they cannot mix
    // with the session set up next.
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    window.controller().session().begin({"user-token-1", "studio@example.com"}, Preferences::clientID(), "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    window.ui().shootTable->selectRow(0);
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    // Only the third total is taken as a number: 1234.5 minutes is 1234 minutes and 0.5 × 60 = 30
    // seconds, hence 1234:30. The thousands comma and the exponent are both refused, although a
    // lenient parser would read them as 1234.5 and 1000.
    EXPECT_EQ(column(window.shotListPanel().table(), ShotListModel::minutesColumn),
              (QStringList{"1,234.5 (not a number)", "1e3 (not a number)", "1234:30"}));
}

TEST(ShotListPanel, ShowsTheSelectedShootsShotsFiltersSortsAndSendsTheChosenOneOnEnterOrAScan)
{
    AlertRecorder dialogs;
    WrapWorld world;
    // Look 02 stands first on purpose: record order and name order then differ, and the sort
    // further down has something to change.
    world.setShots(nlohmann::json::array({
        {{"id", "rec-2"},
         {"field_162", "Look 02"},
         {"field_486", "Complete"},
         {"field_1000", "3.4166665"},
         {"field_279", "Blue scarf"}},
        {{"id", "rec-1"}, {"field_162", "Look 01"}, {"field_486", ""}, {"field_1000", ""}, {"field_279", "Red coat"}},
    }));
    // Gives Look 01 three captures on disk; Look 02 gets no folder and has to count as 0.
    world.folder("Look 01", 3);
    ViewController window(world.windowServices());
    window.viewDidLoad();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    ShotListPanel& panel = window.shotListPanel();
    for (QWidget* control : panel.findChildren<QWidget*>()) {
        // Widgets without a description are passed over, so a control joins this check by having
        // one. The description must equal the object name, and anything but a label also needs an
        // accessible name.
        if (!control->accessibleDescription().isEmpty()) {
            EXPECT_EQ(control->accessibleDescription(), control->objectName());
            if (!qobject_cast<QLabel*>(control)) {
                EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
            }
        }
    }
    EXPECT_EQ(panel.messageLabel()->text(), "Log in and select a shoot to see its shots.");

    window.controller().session().begin({"user-token-1", "studio@example.com"}, Preferences::clientID(), "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    window.ui().shootTable->selectRow(0);
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));

    QTableView* table = panel.table();
    EXPECT_EQ(column(table, ShotListModel::nameColumn), (QStringList{"Look 02", "Look 01"})) << "record order";
    // The fraction is rounded to whole seconds: 0.4166665 × 60 = 24.99999, shown as 25, where
    // cutting it off would give 3:24. An empty total stays empty and does not become 0:00.
    EXPECT_EQ(column(table, ShotListModel::minutesColumn), (QStringList{"3:25", ""}));
    EXPECT_EQ(column(table, ShotListModel::capturesColumn), (QStringList{"0", "3"}));
    table->sortByColumn(ShotListModel::nameColumn, Qt::AscendingOrder);
    EXPECT_EQ(column(table, ShotListModel::nameColumn), (QStringList{"Look 01", "Look 02"}));
    // The word occurs only in field_279 of Look 02 and not in its name, so the filter has to
    // search more than the name column.
    panel.filterField()->setText("scarf");
    EXPECT_EQ(column(table, ShotListModel::nameColumn), (QStringList{"Look 02"}));
    panel.filterField()->clear();

    // Enter on a row: its folder becomes the capture folder.
    EXPECT_FALSE(panel.shootThisNextButton()->isEnabled()) << "no shot selected";
    // The sort is still in force after the filter is cleared, so row 1 is Look 02 here, though it
    // was row 0 in record order.
    table->selectRow(1);
    EXPECT_TRUE(panel.shootThisNextButton()->isEnabled());
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_EQ(QString::fromStdString(world.standIn.state()["captureFolder"]), world.parent() + "/Look 02/");
    EXPECT_EQ(panel.messageLabel()->text(), "Capturing into Look 02.");

    // A scanner types the code and Enter into the scan field.
    QTest::keyClicks(panel.scanField(), "Look 01");
    QTest::keyClick(panel.scanField(), Qt::Key_Return);
    // Checked before any waiting: the field is emptied while Enter is handled, so the next scan
    // cannot be appended to this one.
    EXPECT_TRUE(panel.scanField()->text().isEmpty());
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_EQ(QString::fromStdString(world.standIn.state()["captureFolder"]), world.parent() + "/Look 01/");
    EXPECT_EQ(panel.selectedShot(), "Look 01") << "the selection follows the scan: Enter stays on Look 01";
    // Were the selection still on Look 02, this Enter would move the capture folder back there.
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_EQ(QString::fromStdString(world.standIn.state()["captureFolder"]), world.parent() + "/Look 01/");
    // ▶ moving during a sync takes the selection along.
    window.controller().sync().syncIsOn("Look 02", true);
    // Called while the sync is on Look 02, since that is when there is a moving shot to follow;
    // the selection then has to stay after the sync has left it.
    window.controller().shotList().follow();
    window.controller().sync().syncIsOn("Look 02", false);
    EXPECT_EQ(panel.selectedShot(), "Look 02");
    QTest::keyClicks(panel.scanField(), "0000123");
    QTest::keyClick(panel.scanField(), Qt::Key_Return);
    // Read without waiting for operations: an unknown code is answered at once from the list
    // already loaded.
    EXPECT_EQ(panel.messageLabel()->text(), "No shot of this shoot has the code “0000123”: nothing changed.");

    window.controller().logoutAction();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_EQ(table->model()->rowCount(), 0) << "logged out";
}

// A name no folder can have, and names two shots share, are marked with why.
TEST(ShotListPanel, MarksNamesThatCannotBeShotAsTheyAre)
{
    AlertRecorder dialogs;
    WrapWorld world;
    world.setShots(nlohmann::json::array({
        {{"id", "rec-1"}, {"field_162", "Look\n01"}},
        {{"id", "rec-2"}, {"field_162", "Twin"}},
        {{"id", "rec-3"}, {"field_162", "Twin"}},
        {{"id", "rec-4"}, {"field_162", "Look 04"}},
    }));
    ViewController window(world.windowServices());
    window.viewDidLoad();
    window.controller().session().begin({"user-token-1", "studio@example.com"}, Preferences::clientID(), "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    window.ui().shootTable->selectRow(0);
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    QTableView* table = window.shotListPanel().table();
    // Both twins carry the mark, not just the second, because neither name tells which of the two
    // records is meant.
    EXPECT_EQ(column(table, ShotListModel::markColumn), (QStringList{"⚠", "⚠", "⚠", ""}));
    // The line break is shown as a backslash and an n, which keeps the row on one line and makes
    // the offending character visible.
    EXPECT_EQ(column(table, ShotListModel::nameColumn), (QStringList{"Look\\n01", "Twin", "Twin", "Look 04"}));
    const auto tip = [&](int row) {
        return table->model()->index(row, ShotListModel::markColumn).data(Qt::ToolTipRole).toString();
    };
    EXPECT_TRUE(tip(0).contains("control character")) << tip(0).toStdString();
    EXPECT_TRUE(tip(1).contains("same name")) << tip(1).toStdString();
}

// A Refresh reads the list anew; the selected shot stays selected where it
// now stands (by its record, else by its name), and none takes its place
// once it is gone.
TEST(ShotListPanel, ARefreshKeepsTheSelectedShot)
{
    AlertRecorder dialogs;
    WrapWorld world;
    const auto shot = [](const char* id, const char* name) { return nlohmann::json{{"id", id}, {"field_162", name}}; };
    const nlohmann::json before =
        nlohmann::json::array({shot("rec-1", "Look 01"), shot("rec-2", "Look 02"), shot("rec-3", "Look 03")});
    ViewController window(world.windowServices());
    window.viewDidLoad();
    window.controller().session().begin({"user-token-1", "studio@example.com"}, Preferences::clientID(), "token-1");
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    ShotListPanel& panel = window.shotListPanel();
    // Returns the outcome of the wait instead of asserting it, since a fatal gtest assertion can
    // only stand in a function returning void. The records are replaced before the click, so the
    // click reads the new ones.
    const auto refresh = [&](const nlohmann::json& records) {
        world.setShots(records);
        QTest::mouseClick(panel.refreshButton(), Qt::LeftButton);
        return testing_support::waitUntilIdle(window.controller().operations());
    };
    // Must come before the row is selected, because that selection triggers the first load.
    world.setShots(before);
    window.ui().shootTable->selectRow(0);
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));

    // Each case replaces the three starting shots while Look 02 is selected in row 1. In most of
    // them row 1 then holds another shot: with Look 00 added in front it is Look 01, and with Look
    // 01 gone it is Look 03. Keeping the row number would therefore select the wrong shot. An
    // empty expected name means no selection.
    const struct {
        const char* what;
        nlohmann::json after;
        const char* selected;
    } cases[] = {
        {"unchanged", before, "Look 02"},
        {"a shot added before it",
         nlohmann::json::array(
             {shot("rec-0", "Look 00"), shot("rec-1", "Look 01"), shot("rec-2", "Look 02"), shot("rec-3", "Look 03")}),
         "Look 02"},
        {"one before it gone, one added: as many rows",
         nlohmann::json::array({shot("rec-2", "Look 02"), shot("rec-3", "Look 03"), shot("rec-4", "Look 04")}),
         "Look 02"},
        {"renamed",
         nlohmann::json::array({shot("rec-1", "Look 01"), shot("rec-2", "Look 2"), shot("rec-3", "Look 03")}),
         "Look 2"},
        {"a new record of its name",
         nlohmann::json::array({shot("rec-3", "Look 03"), shot("rec-9", "Look 02"), shot("rec-1", "Look 01")}),
         "Look 02"},
        {"gone", nlohmann::json::array({shot("rec-1", "Look 01"), shot("rec-3", "Look 03")}), ""},
    };
    for (const auto& c : cases) {
        // Puts the starting list back first, so that no case depends on what the one before it
        // left.
        ASSERT_TRUE(refresh(before));
        panel.table()->selectRow(1);
        ASSERT_EQ(panel.selectedShot(), "Look 02");
        ASSERT_TRUE(refresh(c.after));
        EXPECT_EQ(panel.selectedShot().toStdString(), c.selected) << c.what;
        // The button has to agree with the selection: enabled for a surviving shot, disabled when
        // the expected name is empty.
        EXPECT_EQ(panel.shootThisNextButton()->isEnabled(), *c.selected != '\0') << c.what;
    }
}
