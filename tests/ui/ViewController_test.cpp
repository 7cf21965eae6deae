#include "ui/ViewController.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/PrefsNotifier.h"
#include "flows/ProcessValues.h"
#include "support/AlertRecorder.h"
#include "support/LockedCredentials.h"
#include "support/QrDecode.h"
#include "support/TestSettings.h"
#include "ui_ViewController.h"

using testing_support::AlertRecorder;

namespace {
const QString kWelcomeText = QStringLiteral(
    "To get started, before logging in, please go to Preferences and enter your Client and App ID that were emailed "
    "to you after signing up. Please email help@studio.test with any questions. \n\nNOTE: Capture Counter is free "
    "and may be used without logging in. Simply click the \"Launch Shot Counter Button\"");

Services testServices()
{
    Services services;
    services.installation.supportAddress = "help@studio.test";
    return services;
}

// A null App ID removes the stored entry, while an empty one is stored as an empty text, so the
// two stay separate cases. Both calls give an empty text on success. ASSERT_EQ leaves only this
// function, so after a failure here the test is marked as failed but its body goes on.
void setSetup(const QString& clientID, const QString& appID)
{
    Preferences::setClientID(clientID);
    if (appID.isNull())
        ASSERT_EQ(testing_support::await(CredentialStore::instance().remove("clientAppIDPref")), "");
    else
        ASSERT_EQ(testing_support::storeAppID(appID), "");
}
}  // namespace

class ViewControllerTest : public ::testing::Test {
protected:
    // The App ID is removed through the credential store, apart from the settings. A failed ASSERT
    // here makes GoogleTest skip the test body, so no test runs with a leftover App ID.
    void SetUp() override
    {
        testing_support::resetSettings();
        ASSERT_EQ(testing_support::await(CredentialStore::instance().remove("clientAppIDPref")), "");
    }
};

TEST_F(ViewControllerTest, EveryOutletCarriesItsNameForAssistiveTechnology)
{
    // The window is not loaded here: names and descriptions have to be in place once it is
    // constructed.
    ViewController window(testServices());
    for (const char* outlet : {"captureCounter", "helloLabel", "emailAddress", "shootID", "clientID", "tmPassword",
                               "shootTable", "logoutButton", "loginButton", "ipLabel", "stopSync", "startSyncOutlet",
                               "launchCaptureCounter", "folderButton", "outboxButton", "wrapReportButton"}) {
        // findChild looks the widget up by its object name, so the description is required to
        // equal the object name as well.
        auto* widget = window.findChild<QWidget*>(outlet);
        ASSERT_NE(widget, nullptr) << outlet;
        EXPECT_EQ(widget->accessibleDescription(), outlet);
        // Labels are named by their text, so that assistive technology reads
        // what they show; every other control has a human-readable name.
        if (qobject_cast<QLabel*>(widget)) {
            EXPECT_TRUE(widget->accessibleName().isEmpty()) << outlet;
        } else {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << outlet;
            EXPECT_NE(widget->accessibleName(), outlet) << "accessible names stay human-readable";
        }
    }
    EXPECT_EQ(window.ui().tmPassword->echoMode(), QLineEdit::Password);
    // On macOS, Qt uses this role to move the action into the application menu.
    EXPECT_EQ(window.ui().actionPreferences->menuRole(), QAction::PreferencesRole);
}

TEST_F(ViewControllerTest, StartsWithInitialFieldsAndLoadsToTheLoggedOutLayout)
{
    AlertRecorder dialogs;
    ViewController window(testServices());
    const RefreshGate& gate = window.controller().sync().refreshGate();
    ASSERT_EQ(window.controller().session().shoots().size(), 1);
    EXPECT_TRUE(window.controller().session().shoots()[0].isEmpty()) << "before load the row has no keys at all";
    EXPECT_TRUE(gate.pending());
    EXPECT_EQ(gate.ticks(), 1);
    EXPECT_EQ(window.controller().sync().syncTimer(), nullptr);
    EXPECT_TRUE(window.controller().session().token().isEmpty() && window.controller().session().selected().isEmpty() &&
                window.controller().sync().captureDir().isEmpty());

    window.show();
    window.viewDidLoad();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_TRUE(window.ui().logoutButton->isHidden());
    EXPECT_TRUE(window.ui().stopSync->isHidden());
    EXPECT_FALSE(window.ui().shootTable->isHidden());
    EXPECT_FALSE(window.ui().loginButton->isHidden());
    EXPECT_FALSE(window.ui().startSyncOutlet->isHidden());
    const QAbstractItemModel* model = window.ui().shootTable->model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "");
}

TEST_F(ViewControllerTest, WelcomeAlertGreetsAnIncompleteSetup)
{
    struct Case {
        QString clientID;
        QString appID;  // null: absent from the credential store
        bool welcomed;
    };
    const std::vector<Case> cases = {
        {"", QString(), true},
        {"0123456789abcdef01234567", QString(), true},
        {"", "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21", true},
        {"0123456789abcdef01234567", "", true},
        {"0123456789abcdef01234567", "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21", false},
    };
    for (const Case& c : cases) {
        testing_support::resetSettings();
        setSetup(c.clientID, c.appID);
        Preferences::setEmailAddress("ana@studio.test");
        AlertRecorder dialogs;
        ViewController window(testServices());
        window.ui().emailAddress->setText("from the window");
        window.viewDidLoad();
        ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
        if (c.welcomed) {
            ASSERT_EQ(dialogs.alerts.size(), 1u);
            EXPECT_EQ(dialogs.alerts[0].message, "Welcome to Tamsel!");
            EXPECT_EQ(dialogs.alerts[0].informative, kWelcomeText);
            EXPECT_EQ(window.ui().emailAddress->text(), "from the window");
        } else {
            EXPECT_TRUE(dialogs.alerts.empty());
            EXPECT_EQ(window.ui().emailAddress->text(), "ana@studio.test");
        }
    }
}

// A locked keyring is no missing App ID: no welcome, and the window says why
// the App ID is not at hand.
TEST_F(ViewControllerTest, ALockedKeyringIsNotGreetedAsAnIncompleteSetup)
{
    setSetup("0123456789abcdef01234567", "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    AlertRecorder dialogs;
    ViewController window(testServices());
    testing_support::LockedCredentials locked;
    ASSERT_EQ(locked.failure(), "");
    window.viewDidLoad();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(window.ui().helloLabel->text().contains(testing_support::LockedCredentials::kReason))
        << window.ui().helloLabel->text().toStdString();
}

// The alert is a real message box over the window, and the window goes on
// repainting and answering while it is open.
TEST_F(ViewControllerTest, TheWelcomeAlertIsAWindowModalMessageBox)
{
    ViewController window(testServices());
    window.show();
    window.viewDidLoad();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return (box = window.findChild<QMessageBox*>("alert")) != nullptr && box->isVisible(); }));
    EXPECT_EQ(box->text(), "Welcome to Tamsel!");
    EXPECT_EQ(box->informativeText(), kWelcomeText);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(testing_support::waitUntilIdle(window.controller().operations()))
        << "the alert only informs: the load has ended while it is open";
    window.setHelloLabel("still answering");
    EXPECT_EQ(window.ui().helloLabel->text(), "still answering");

    const QPointer<QMessageBox> answered(box);
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(testing_support::waitFor([&] { return answered.isNull() || !answered->isVisible(); }))
        << "closed once answered";
}

// An alert that only informs opens once however often it is told, and can be
// told again once answered.
TEST_F(ViewControllerTest, TheSameInformingAlertIsNotStacked)
{
    ViewController window(testServices());
    window.show();
    const auto boxes = [&] {
        int open = 0;
        for (QMessageBox* box : window.findChildren<QMessageBox*>("alert"))
            open += box->isVisible() ? 1 : 0;
        return open;
    };
    window.inform("App ID Needed", "To sync, please go to Tamsel -> Preferences and enter your App ID");
    window.inform("App ID Needed", "To sync, please go to Tamsel -> Preferences and enter your App ID");
    ASSERT_TRUE(testing_support::waitFor([&] { return boxes() == 1; }));
    window.inform("Login failed", "The back office could not be reached");
    ASSERT_TRUE(testing_support::waitFor([&] { return boxes() == 2; })) << "another alert is another box";

    for (QMessageBox* box : window.findChildren<QMessageBox*>("alert"))
        if (box->isVisible() && box->text() == "App ID Needed")
            box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(testing_support::waitFor([&] { return boxes() == 1; }));
    window.inform("App ID Needed", "To sync, please go to Tamsel -> Preferences and enter your App ID");
    ASSERT_TRUE(testing_support::waitFor([&] { return boxes() == 2; })) << "answered, it can be told again";
    for (QMessageBox* box : window.findChildren<QMessageBox*>("alert"))
        if (box->isVisible())
            box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(testing_support::waitFor([&] { return boxes() == 0; }));
}

// Texts from outside are shown as they are, never as markup.
TEST_F(ViewControllerTest, StatusLinesShowPlainText)
{
    ViewController window(testServices());
    for (QLabel* label : {window.ui().helloLabel, window.ui().ipLabel})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(ViewControllerTest, LoadLogsTheCaptureApplicationName)
{
    struct Case {
        QString stored;
        std::string logged;
    };
    for (const Case& c : std::vector<Case>{
             {QString(), "Capture One 11"}, {"", "Capture One 11"}, {"Capture One 21", "Capture One 21"}}) {
        testing_support::resetSettings();
        if (!c.stored.isNull())
            Preferences::setCaptureVersion(c.stored);
        AlertRecorder dialogs;
        tamsel::LogCapture log;
        ViewController window(testServices());
        window.viewDidLoad();
        ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines()[0], c.logged);
        EXPECT_EQ(process::captureAppName.toStdString(), c.logged);
    }
}

TEST_F(ViewControllerTest, PrefsChangedReloadsTheEmailFieldAndCaptureAppName)
{
    AlertRecorder dialogs;
    ViewController window(testServices());
    window.viewDidLoad();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    window.ui().emailAddress->setText("typed but not stored");
    Preferences::setEmailAddress("stored@studio.test");
    Preferences::setCaptureVersion("Capture One 22");
    PrefsNotifier::post();
    EXPECT_EQ(window.ui().emailAddress->text(), "stored@studio.test");
    EXPECT_EQ(process::captureAppName, "Capture One 22");
}

TEST_F(ViewControllerTest, SelectingRowsSetsTheLowestRowsShootId)
{
    AlertRecorder dialogs;
    ViewController window(testServices());
    window.viewDidLoad();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    window.controller().session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "id-1"}},
                                             {{"shootName", "Summer"}, {"shootIdentifier", "id-2"}},
                                             {{"shootName", "Autumn"}, {"shootIdentifier", ""}}});
    window.reloadTable();
    QTableView* table = window.ui().shootTable;

    table->selectRow(1);
    EXPECT_EQ(window.controller().session().selected(), "id-2");
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    table->selectRow(0);
    EXPECT_EQ(window.controller().session().selected(), "id-1") << "with several rows selected the lowest counts";
    table->clearSelection();
    EXPECT_EQ(window.controller().session().selected(), "id-1") << "clearing the selection keeps the shoot";
    table->selectRow(2);
    EXPECT_EQ(window.controller().session().selected(), "") << "a row without an id selects no shoot";

    window.controller().rowSelected({7});
    EXPECT_EQ(window.controller().session().selected(), "") << "a stale index beyond the rows changes nothing";
}

TEST_F(ViewControllerTest, TheCounterCodeReadsAsTheAddressAndTheCountShowsOnceThereIsOne)
{
    ViewController window(testServices());
    // isVisible is false for the children of a window that is not shown, so without this the later
    // checks for visible widgets would fail.
    window.show();
    EXPECT_FALSE(window.ui().counterCode->isVisible());
    EXPECT_FALSE(window.ui().captureCounter->isVisible());

    window.showCounterCode(QStringLiteral("192.0.2.10:1818"), QStringLiteral("counter.example.org"));
    EXPECT_TRUE(window.ui().counterCode->isVisible());
    // The code is decoded from the pixmap on screen, which checks what a phone would read and not
    // just the text that was passed in.
    const QImage shown = window.ui().counterCode->pixmap().toImage();
    EXPECT_EQ(testing_support::decoded(shown), QStringLiteral("192.0.2.10:1818"));
    EXPECT_TRUE(window.ui().downloadSite->text().contains("counter.example.org"));
    EXPECT_FALSE(window.ui().counterCode->accessibleName().isEmpty());

    window.setCaptureCount(QStringLiteral("3 captures in Look 07"));
    EXPECT_TRUE(window.ui().captureCounter->isVisible());
    EXPECT_EQ(window.ui().captureCounter->text(), "3 captures in Look 07");
}
