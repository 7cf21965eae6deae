#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/PrefsNotifier.h"
#include "support/AlertRecorder.h"
#include "support/PrefsChangedCounter.h"
#include "support/TestSettings.h"
#include "ui/PrefsViewController.h"
#include "ui_PrefsViewController.h"

using testing_support::AlertRecorder;

namespace {
FixedInterfaces hostList()
{
    FixedInterfaces list;
    list.add("lo0", "127.0.0.1", true).add("en0", "192.168.1.20").add("en1", "10.0.0.7");
    return list;
}


QStringList items(const QComboBox* box)
{
    QStringList titles;
    for (int i = 0; i < box->count(); ++i)
        titles << box->itemText(i);
    return titles;
}

// Fails every write, as a store that cannot be reached does.
struct UnreachableStore : CredentialStore {
    ReadResult read(const QString&) override { return {std::nullopt, "no secret service on the session bus"}; }
    QString write(const QString&, const QString&) override { return "no secret service on the session bus"; }
    QString remove(const QString&) override { return "no secret service on the session bus"; }
};
}  // namespace

class PrefsViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::resetSettings();
        ASSERT_EQ(CredentialStore::instance().remove("clientAppIDPref"), "");
    }
    FixedInterfaces interfaces = hostList();
};

TEST_F(PrefsViewControllerTest, AnEmptyStoreLoadsEmptyFieldsTheDefaultVersionAndEveryAddress)
{
    testing_support::PrefsChangedCounter counter;
    tamsel::LogCapture log;
    PrefsViewController prefs(interfaces);
    prefs.viewDidLoad();

    EXPECT_EQ(prefs.ui().emailAddressField->text(), "");
    EXPECT_EQ(prefs.ui().clientIDPref->text(), "");
    EXPECT_EQ(prefs.ui().clientAppIdPref->text(), "");
    EXPECT_EQ(prefs.ui().capFolder->text(), "");
    EXPECT_EQ(prefs.ui().clientAppIdPref->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prefs.ui().captureVersionSelection->currentText(), "Capture One 11");
    EXPECT_EQ(items(prefs.ui().networkSelection), (QStringList{"10.0.0.7", "127.0.0.1", "192.168.1.20"}));
    EXPECT_EQ(prefs.ui().networkSelection->currentIndex(), -1);
    EXPECT_EQ(counter.posts, 1);
    EXPECT_TRUE(log.contains("Test "));
    EXPECT_TRUE(log.contains("lo0 127.0.0.1"));
    EXPECT_TRUE(log.contains("en0 192.168.1.20"));
}

TEST_F(PrefsViewControllerTest, AStoredSetupIsShownAndSavedBackUnchanged)
{
    Preferences::setNetwork("en0");
    Preferences::setEmailAddress("ana@studio.test");
    Preferences::setClientID(" 0123456789abcdef01234567 ");
    Preferences::setCapFolder("/Volumes/Shoot/Capture");
    Preferences::setCaptureVersion("Capture One 21");
    ASSERT_EQ(Preferences::setAppID("0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21"), "");

    testing_support::PrefsChangedCounter counter;
    tamsel::LogCapture log;
    PrefsViewController prefs(interfaces);
    prefs.viewDidLoad();
    EXPECT_EQ(counter.posts, 0);
    EXPECT_TRUE(log.contains("Test Capture One 21"));
    EXPECT_EQ(prefs.ui().networkSelection->currentText(), "192.168.1.20");
    EXPECT_EQ(prefs.ui().clientAppIdPref->text(), "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");

    prefs.show();
    prefs.ui().saveButton->click();
    EXPECT_TRUE(log.contains("The selected interface was en0"));
    EXPECT_EQ(counter.posts, 1);
    EXPECT_FALSE(prefs.isVisible()) << "Save closes the window";
    EXPECT_EQ(Preferences::network(), "en0");
    EXPECT_EQ(Preferences::clientID(), " 0123456789abcdef01234567 ");
    EXPECT_EQ(Preferences::emailAddress(), "ana@studio.test");
    EXPECT_EQ(Preferences::capFolder(), "/Volumes/Shoot/Capture");
    EXPECT_EQ(Preferences::captureVersion(), "Capture One 21");
    EXPECT_EQ(Preferences::appID(), "0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    QFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("0f8e2a8c")) << "the App ID never lands in the settings file";
}

TEST_F(PrefsViewControllerTest, SaveStoresWhatTheUserChose)
{
    AlertRecorder dialogs;
    Preferences::setNetwork("en7");  // an interface without an address here
    Preferences::setCaptureVersion("Capture One 5");  // matches no item
    Preferences::setCapFolder("/old");
    PrefsViewController prefs(interfaces);
    prefs.viewDidLoad();
    EXPECT_EQ(prefs.ui().networkSelection->currentIndex(), -1);
    EXPECT_EQ(prefs.ui().captureVersionSelection->currentIndex(), -1);

    prefs.ui().networkSelection->setCurrentText("127.0.0.1");
    prefs.ui().capFolder->clear();
    prefs.saveButtonClicked();
    EXPECT_EQ(Preferences::network(), "lo0");
    EXPECT_EQ(Preferences::storedCaptureVersion(), "") << "no version selected stores the empty text";
    EXPECT_EQ(Preferences::capFolder(), "");
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(PrefsViewControllerTest, AChosenFolderIsForgottenOnCancel)
{
    AlertRecorder dialogs;
    dialogs.folderChoice = "/Volumes/Shoot/Look 07";
    Preferences::setCapFolder("/old");
    PrefsViewController prefs(interfaces);
    prefs.viewDidLoad();
    prefs.show();
    prefs.ui().chooseFolderButton->click();
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels[0].title,
              "Please select folder you are capturing. NOTE: If using Capture One, please leave this blank since we "
              "will auto detect the capture folder.");
    EXPECT_EQ(prefs.ui().capFolder->text(), "/Volumes/Shoot/Look 07");
    prefs.ui().cancelButton->click();
    EXPECT_FALSE(prefs.isVisible());
    EXPECT_EQ(Preferences::capFolder(), "/old");
}

TEST_F(PrefsViewControllerTest, AnUnreachableCredentialStoreShowsWhyAndKeepsTheWindowOpen)
{
    AlertRecorder dialogs;
    UnreachableStore unreachable;
    CredentialStore::setInstance(&unreachable);
    PrefsViewController prefs(interfaces);
    prefs.viewDidLoad();
    prefs.show();
    prefs.ui().clientAppIdPref->setText("0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    prefs.ui().clientIDPref->setText("0123456789abcdef01234567");
    prefs.saveButtonClicked();
    CredentialStore::setInstance(nullptr);

    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "App ID not saved");
    EXPECT_TRUE(dialogs.alerts[0].informative.contains("no secret service on the session bus"));
    EXPECT_TRUE(prefs.isVisible());
    EXPECT_EQ(Preferences::clientID(), "0123456789abcdef01234567");
    QFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("0f8e2a8c"));
}
