/*
 * Checks how the preferences window loads, shows and saves its settings, with most values in a
 * settings file and the App ID in a credential store. Load and Save run as operations on a shared
 * queue, so a test calls one and waits for idle() before it looks at the outcome. The stores are
 * then read directly to see what was really written. Several tests swap in a credential store that
 * fails, is locked or is slow, to show that Save neither loses what was typed nor overwrites an
 * App ID it could not read.
 */
#include "ui/PrefsViewController.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/PrefsNotifier.h"
#include "support/AlertRecorder.h"
#include "support/FailingCredentialStore.h"
#include "support/HeldCredentialStore.h"
#include "support/LockedCredentials.h"
#include "support/PrefsChangedCounter.h"
#include "support/TestSettings.h"
#include "ui_PrefsViewController.h"

using testing_support::AlertRecorder;

namespace {
// One loopback address and two that can be chosen, so the tests do not depend on the network of
// the machine they run on.
FixedInterfaces hostList()
{
    FixedInterfaces list;
    list.add("lo0", "127.0.0.1", true).add("en0", "192.168.1.20").add("en1", "10.0.0.7");
    return list;
}

// The titles in the order the user sees them, so a comparison also checks the sorting.
QStringList items(const QComboBox* box)
{
    QStringList titles;
    for (int i = 0; i < box->count(); ++i)
        titles << box->itemText(i);
    return titles;
}

}  // namespace

// Every test starts with empty settings and no stored App ID. A window made in a test body is
// destroyed before the queue and the interface list it was given, because those belong to the
// fixture.
class PrefsViewControllerTest : public ::testing::Test {
protected:
    bool idle() { return testing_support::waitUntilIdle(operations); }
    OperationQueue operations;
    void SetUp() override
    {
        testing_support::resetSettings();
        // The App ID lives outside the settings file, so resetting the settings does not remove
        // it. These calls give back an error text, and an empty one means success.
        ASSERT_EQ(testing_support::await(CredentialStore::instance().remove("clientAppIDPref")), "");
    }
    FixedInterfaces interfaces = hostList();
};

TEST_F(PrefsViewControllerTest, AnEmptyStoreLoadsEmptyFieldsTheDefaultVersionAndEveryAddress)
{
    // Made before load(), because loading an empty store posts a change itself; with a complete
    // setup stored, as in the next test, it posts none.
    testing_support::PrefsChangedCounter counter;
    tamsel::LogCapture log;
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    ASSERT_TRUE(idle());

    EXPECT_EQ(prefs.ui().emailAddressField->text(), "");
    EXPECT_EQ(prefs.ui().clientIDPref->text(), "");
    EXPECT_EQ(prefs.ui().clientAppIdPref->text(), "");
    EXPECT_EQ(prefs.ui().capFolder->text(), "");
    EXPECT_EQ(prefs.ui().clientAppIdPref->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prefs.ui().captureVersionSelection->currentText(), "Capture One 11");
    // The loopback address is no choice: no phone reaches it.
    EXPECT_EQ(items(prefs.ui().networkSelection), (QStringList{"10.0.0.7", "192.168.1.20"}));
    // With no interface stored none is preselected; the user has to choose.
    EXPECT_EQ(prefs.ui().networkSelection->currentIndex(), -1);
    EXPECT_EQ(counter.posts, 1);
    EXPECT_TRUE(log.contains("Test "));
    EXPECT_FALSE(log.contains("lo0"));
    EXPECT_TRUE(log.contains("en0 192.168.1.20"));
}

TEST_F(PrefsViewControllerTest, AStoredSetupIsShownAndSavedBackUnchanged)
{
    Preferences::setNetwork("en0");
    Preferences::setEmailAddress("ana@studio.test");
    // The spaces around the ID are deliberate: a round trip through the window must not trim or
    // otherwise alter it.
    Preferences::setClientID(" 0123456789abcdef01234567 ");
    Preferences::setCapFolder("/Volumes/Shoot/Capture");
    Preferences::setCaptureVersion("Capture One 21");
    ASSERT_EQ(testing_support::storeAppID("0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21"), "");

    testing_support::PrefsChangedCounter counter;
    tamsel::LogCapture log;
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    ASSERT_TRUE(idle());
    EXPECT_EQ(counter.posts, 0);
    EXPECT_TRUE(log.contains("Test Capture One 21"));
    EXPECT_EQ(prefs.ui().networkSelection->currentText(), "192.168.1.20");
    EXPECT_EQ(prefs.ui().clientAppIdPref->text(), "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");

    // Shown first, or the later check that Save closed the window would pass without proving
    // anything.
    prefs.show();
    prefs.ui().saveButton->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(log.contains("The selected interface was en0"));
    EXPECT_EQ(counter.posts, 1);
    EXPECT_FALSE(prefs.isVisible()) << "Save closes the window";
    EXPECT_EQ(Preferences::network(), "en0");
    EXPECT_EQ(Preferences::clientID(), " 0123456789abcdef01234567 ");
    EXPECT_EQ(Preferences::emailAddress(), "ana@studio.test");
    EXPECT_EQ(Preferences::capFolder(), "/Volumes/Shoot/Capture");
    EXPECT_EQ(Preferences::captureVersion(), "Capture One 21");
    EXPECT_EQ(testing_support::storedAppID(), "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    QFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes for the start of the App ID, so it would be found under any key.
    EXPECT_FALSE(file.readAll().contains("0f8e2a8c")) << "the App ID never lands in the settings file";
}

TEST_F(PrefsViewControllerTest, SaveStoresWhatTheUserChose)
{
    AlertRecorder dialogs;
    Preferences::setNetwork("en7");                   // an interface without an address here
    Preferences::setCaptureVersion("Capture One 5");  // matches no item
    Preferences::setCapFolder("/old");
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    ASSERT_TRUE(idle());
    EXPECT_EQ(prefs.ui().networkSelection->currentIndex(), -1);
    EXPECT_EQ(prefs.ui().captureVersionSelection->currentIndex(), -1);

    // Picks the entry with this text; Save has to store it as en1, the interface that owns the
    // address.
    prefs.ui().networkSelection->setCurrentText("10.0.0.7");
    prefs.ui().capFolder->clear();
    // Set as assistive technology (or a paste by a tool) sets it: no key is typed.
    QAccessibleInterface* appIdField = QAccessible::queryAccessibleInterface(prefs.ui().clientAppIdPref);
    ASSERT_TRUE(appIdField);
    // Setting the text this way sends no key events, so Save must notice the change by comparing
    // or by textChanged, not by watching typing.
    appIdField->setText(QAccessible::Value, "5d2c6e1a-0b3f-4a7e-9c58-2f1e0d9b8a76");
    prefs.saveButtonClicked();
    ASSERT_TRUE(idle());
    EXPECT_EQ(testing_support::storedAppID(), "5d2c6e1a-0b3f-4a7e-9c58-2f1e0d9b8a76");
    EXPECT_EQ(Preferences::network(), "en1");
    EXPECT_EQ(Preferences::storedCaptureVersion(), "") << "no version selected stores the empty text";
    // An emptied field is a choice as well, and has to replace the stored folder.
    EXPECT_EQ(Preferences::capFolder(), "");
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(PrefsViewControllerTest, AChosenFolderIsForgottenOnCancel)
{
    AlertRecorder dialogs;
    // The answer the recorder gives in place of a real folder dialog.
    dialogs.folderChoice = "/Volumes/Shoot/Look 07";
    Preferences::setCapFolder("/old");
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    ASSERT_TRUE(idle());
    prefs.show();
    prefs.ui().chooseFolderButton->click();
    ASSERT_TRUE(idle());
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels[0].title,
              "Please select folder you are capturing. NOTE: If using Capture One, please leave this blank since we "
              "will auto detect the capture folder.");
    // The chosen folder goes into the field only. Preferences are written by Save, which is why
    // Cancel below leaves /old in place.
    EXPECT_EQ(prefs.ui().capFolder->text(), "/Volumes/Shoot/Look 07");
    prefs.ui().cancelButton->click();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(prefs.isVisible());
    EXPECT_EQ(Preferences::capFolder(), "/old");
}

TEST_F(PrefsViewControllerTest, AnUnreachableCredentialStoreShowsWhyAndKeepsTheWindowOpen)
{
    AlertRecorder dialogs;
    testing_support::FailingCredentialStore unreachable("no secret service on the session bus");
    // The replacement is a local object, so the default store has to be put back before the test
    // ends.
    CredentialStore::setInstance(&unreachable);
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    ASSERT_TRUE(idle());
    prefs.show();
    EXPECT_FALSE(prefs.ui().prefsStatus->isHidden());
    // The failed read already shows in the window's status, before the user tries to save
    // anything.
    EXPECT_TRUE(prefs.ui().prefsStatus->text().contains("no secret service on the session bus"));
    QTest::keyClicks(prefs.ui().clientAppIdPref, "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    prefs.ui().clientIDPref->setText("0123456789abcdef01234567");
    prefs.saveButtonClicked();
    ASSERT_TRUE(idle());
    CredentialStore::setInstance(nullptr);

    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "App ID not saved");
    EXPECT_TRUE(dialogs.alerts[0].informative.contains("no secret service on the session bus"));
    EXPECT_TRUE(prefs.isVisible());
    // The other settings are stored even though the App ID could not be; one failure does not
    // throw away the rest.
    EXPECT_EQ(Preferences::clientID(), "0123456789abcdef01234567");
    QFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A failing credential store must not lead to the App ID being put into the settings file
    // instead.
    EXPECT_FALSE(file.readAll().contains("0f8e2a8c"));
}

// A locked keyring (its unlock prompt cannot be shown here) is not an empty
// App ID: the window says so, and a Save that changed only the e-mail
// address, made after the keyring was unlocked, leaves the App ID alone.
TEST_F(PrefsViewControllerTest, ALockedKeyringIsNeverSavedBackAsAnEmptyAppID)
{
    AlertRecorder dialogs;
    ASSERT_EQ(testing_support::storeAppID("0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21"), "");
    PrefsViewController prefs(operations, interfaces);
    {
        // The credentials are locked for the life of this object, so only the load meets a locked
        // keyring. An empty failure() confirms that the lock took effect.
        testing_support::LockedCredentials locked;
        ASSERT_EQ(locked.failure(), "");
        prefs.load();
        ASSERT_TRUE(idle());
    }
    prefs.show();
    EXPECT_EQ(prefs.ui().clientAppIdPref->text(), "");
    EXPECT_FALSE(prefs.ui().prefsStatus->isHidden());
    EXPECT_TRUE(prefs.ui().prefsStatus->text().contains(testing_support::LockedCredentials::kReason))
        << prefs.ui().prefsStatus->text().toStdString();
    prefs.ui().emailAddressField->setText("new@studio.test");
    // The keyring is open again, so writing the empty field would succeed and wipe the stored App
    // ID. Save has to leave out a field that was never read and never changed.
    prefs.saveButtonClicked();
    ASSERT_TRUE(idle());

    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_EQ(Preferences::emailAddress(), "new@studio.test");
    EXPECT_EQ(testing_support::storedAppID(), "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    EXPECT_FALSE(prefs.isVisible());
}

// The window opens with the settings in its fields even while its load waits
// behind another operation (the welcome alert that sent the user here), and
// what the user types meanwhile is what stays, and what Save stores.
TEST_F(PrefsViewControllerTest, FieldsAreFilledAtOpenAndTypingIsNeverOverwritten)
{
    Preferences::setEmailAddress("stored@studio.test");
    Preferences::setClientID("stored-client");
    Preferences::setCapFolder("/stored");
    ASSERT_EQ(testing_support::storeAppID("stored-app-id"), "");
    QTimer gate;
    gate.setSingleShot(true);
    // The one-minute timer parks the queue, so the load below cannot run until the test restarts
    // the timer with no delay.
    gate.start(std::chrono::minutes(1));
    operations.enqueue(&gate, [&gate]() -> QCoro::Task<> { co_await gate; });

    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    prefs.show();
    // These are checked while the queue is still blocked, so load() must fill them within the
    // call. The App ID needs the credential store and comes with the queued part.
    EXPECT_EQ(prefs.ui().emailAddressField->text(), "stored@studio.test");
    EXPECT_EQ(prefs.ui().clientIDPref->text(), "stored-client");
    EXPECT_EQ(prefs.ui().capFolder->text(), "/stored");
    prefs.ui().clientIDPref->clear();
    QTest::keyClicks(prefs.ui().clientIDPref, "typed-client");
    QTest::keyClicks(prefs.ui().clientAppIdPref, "typed-app-id");

    // Only now does the queued load read the stored App ID, and it finds a field the user has
    // already typed in.
    gate.start(0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(prefs.ui().clientIDPref->text(), "typed-client");
    EXPECT_EQ(prefs.ui().clientAppIdPref->text(), "typed-app-id");
    prefs.saveButtonClicked();
    ASSERT_TRUE(idle());
    EXPECT_EQ(Preferences::clientID(), "typed-client");
    EXPECT_EQ(testing_support::storedAppID(), "typed-app-id");
    // A field nobody touched goes back as it was loaded.
    EXPECT_EQ(Preferences::emailAddress(), "stored@studio.test");
}

// Cancel, closing the window and a second Save, all while Save still writes
// the App ID: the window stays until the writes have ended, nothing runs
// inside the Save, and what was typed is stored.
TEST_F(PrefsViewControllerTest, TheWindowClosesOnlyAfterSaveHasWritten)
{
    AlertRecorder dialogs;
    testing_support::HeldCredentialStore slow;
    CredentialStore::setInstance(&slow);
    auto* prefs = new PrefsViewController(operations, interfaces);
    // Closing deletes the window, so it is made on the heap and followed through a QPointer, which
    // turns null when the object is gone.
    prefs->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<PrefsViewController> window(prefs);
    prefs->load();
    ASSERT_TRUE(idle());
    prefs->show();
    QTest::keyClicks(prefs->ui().clientAppIdPref, "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    prefs->ui().emailAddressField->setText("ana@studio.test");

    // Set after the load has finished, so the first thing to get stuck is the write made by Save.
    slow.holdWrites = true;
    prefs->ui().saveButton->click();
    // One waiting write shows that Save is under way; acting earlier would only test a Save that
    // has not started.
    ASSERT_TRUE(testing_support::waitFor([&] { return slow.waiting == 1; }));
    prefs->ui().cancelButton->click();
    prefs->close();
    prefs->saveButtonClicked();
    EXPECT_TRUE(window && window->isVisible()) << "nothing closes the window under a running Save";

    // Cleared before the release, so a further write by the same Save would not be held again.
    slow.holdWrites = false;
    slow.release();
    ASSERT_TRUE(idle());
    // The deletion follows the close through the event loop, so it may come a moment after the
    // queue is idle.
    ASSERT_TRUE(testing_support::waitFor([&] { return window.isNull(); })) << "closed, then deleted";
    CredentialStore::setInstance(nullptr);
    // Read from the default store, so the held write must have been passed on and not just let go.
    EXPECT_EQ(testing_support::storedAppID(), "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    EXPECT_EQ(Preferences::emailAddress(), "ana@studio.test");
    EXPECT_TRUE(dialogs.alerts.empty());
}

// A settings file that cannot be written is reported, and the window stays
// open with what was typed.
TEST_F(PrefsViewControllerTest, ASettingsWriteThatFailsIsReportedNotSaved)
{
    AlertRecorder dialogs;
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    ASSERT_TRUE(idle());
    prefs.show();
    // A folder where the file should be: no user, root included, can write it.
    QFile::remove(Preferences::storePath());
    // The file is removed first because no folder can be made where a file of that name stands.
    ASSERT_TRUE(QDir().mkpath(Preferences::storePath()));
    prefs.ui().emailAddressField->setText("ana@studio.test");
    prefs.saveButtonClicked();
    ASSERT_TRUE(idle());
    // Cleared away before the checks, since a failed ASSERT returns at once and would leave the
    // folder in the way of later tests.
    QDir(Preferences::storePath()).removeRecursively();

    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Settings not saved");
    // The alert has to name the path, so the user can find what blocks it.
    EXPECT_TRUE(dialogs.alerts[0].informative.contains(Preferences::storePath()));
    EXPECT_TRUE(prefs.isVisible());
    EXPECT_EQ(prefs.ui().emailAddressField->text(), "ana@studio.test");
}
