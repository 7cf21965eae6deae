#include "core/CredentialStore.h"

#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <memory>

#include "core/Log.h"
#include "core/Preferences.h"
#include "support/FailingCredentialStore.h"
#ifndef Q_OS_MACOS
#include "support/LockedKeyring.h"
#endif
#include "support/TestSettings.h"

namespace {
const QString kSecret = QStringLiteral("0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");

QByteArray settingsFileContent()
{
    QFile file(Preferences::storePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool anyLineContains(const tamsel::LogCapture& log, const QString& text)
{
    for (const auto& line : log.lines())
        if (QString::fromStdString(line).contains(text))
            return true;
    return false;
}
}  // namespace

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::resetSettings();
        ASSERT_EQ(testing_support::await(CredentialStore::instance().remove("clientAppIDPref")), "");
    }
};

TEST_F(CredentialStoreTest, AppIDGoesToTheKeyringAndNeverToTheSettingsFileOrLog)
{
    tamsel::LogCapture log;
    Preferences::setClientID("0123456789abcdef01234567");
    ASSERT_EQ(testing_support::storeAppID(kSecret), "");

    EXPECT_EQ(testing_support::storedAppID(), kSecret);
    KeychainCredentialStore direct;
    EXPECT_EQ(testing_support::await(direct.read("clientAppIDPref")).value.value_or(""), kSecret);
    EXPECT_FALSE(settingsFileContent().contains(kSecret.toUtf8()));
    EXPECT_FALSE(anyLineContains(log, kSecret));
}

// An older installation's App ID in the settings file moves into the keyring
// at the first read, and leaves the file once the keyring holds it.
TEST_F(CredentialStoreTest, ALegacyAppIDMovesFromTheSettingsFileIntoTheKeyring)
{
    QFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"clientAppIDPref": "legacy-key", "clientIDPref": "0123456789abcdef01234567"})");
    file.close();

    EXPECT_EQ(testing_support::storedAppID(), "legacy-key");
    KeychainCredentialStore direct;
    EXPECT_EQ(testing_support::await(direct.read("clientAppIDPref")).value.value_or(""), "legacy-key");
    EXPECT_FALSE(settingsFileContent().contains("legacy-key"));
    EXPECT_EQ(Preferences::clientID(), "0123456789abcdef01234567");

    ASSERT_EQ(testing_support::storeAppID(kSecret), "");
    EXPECT_EQ(testing_support::storedAppID(), kSecret);
}

// A failed read is a failure, also when the settings file still holds a copy.
TEST_F(CredentialStoreTest, AFailedReadIsNeverTakenForAbsent)
{
    testing_support::FailingCredentialStore failing("the keyring is locked");
    QFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"clientAppIDPref": "legacy-key"})");
    file.close();

    CredentialStore::setInstance(&failing);
    const CredentialStore::ReadResult result = testing_support::await(Preferences::appID());
    CredentialStore::setInstance(nullptr);
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.error, "the keyring is locked");
    EXPECT_FALSE(result.value.has_value());
    EXPECT_TRUE(settingsFileContent().contains("legacy-key"));
}

#ifndef Q_OS_MACOS
// A locked keyring whose unlock prompt cannot be shown answers a read with
// nothing, as if the entry were not there: that is no answer, and the store
// says why. Once unlocked, the entry is there as it was; one that is truly
// not there is still absent. (The Secret Service's way: macOS's Keychain
// reports a dismissed prompt as an error, which the store passes on as it
// passes on every error of the keyring.)
TEST_F(CredentialStoreTest, ALockedKeyringIsUnreadableNeverAbsent)
{
    ASSERT_EQ(testing_support::storeAppID(kSecret), "");
    {
        testing_support::LockedKeyring locked;
        ASSERT_EQ(locked.failure(), "");
        const CredentialStore::ReadResult read = testing_support::await(Preferences::appID());
        EXPECT_TRUE(read.failed());
        EXPECT_FALSE(read.value.has_value());
        EXPECT_TRUE(read.error.contains("the keyring is locked")) << read.error.toStdString();
    }
    EXPECT_EQ(testing_support::storedAppID(), kSecret);

    ASSERT_EQ(testing_support::await(CredentialStore::instance().remove("clientAppIDPref")), "");
    testing_support::LockedKeyring locked;
    const CredentialStore::ReadResult read = testing_support::await(Preferences::appID());
    EXPECT_FALSE(read.failed()) << read.error.toStdString();
    EXPECT_FALSE(read.value.has_value());
}
#endif

// A test never reaches the entries Tamsel keeps for the user: in test mode
// every store, the one the application uses included, answers under the
// test-only service, also when it is handed the real one.
TEST_F(CredentialStoreTest, TestsUseAServiceThatIsNeverTheUsersOwn)
{
    ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
    EXPECT_NE(KeychainCredentialStore::kTestService, KeychainCredentialStore::kService);
    EXPECT_EQ(KeychainCredentialStore().service(), KeychainCredentialStore::kTestService);
    EXPECT_EQ(KeychainCredentialStore(KeychainCredentialStore::kService, std::chrono::seconds(5)).service(),
              KeychainCredentialStore::kTestService);

    // What the application's store writes is found under the test service.
    ASSERT_EQ(testing_support::storeAppID(kSecret), "");
    const auto job = std::make_unique<QKeychain::ReadPasswordJob>(KeychainCredentialStore::kTestService);
    job->setAutoDelete(false);
    job->setKey(QStringLiteral("clientAppIDPref"));
    QSignalSpy finished(job.get(), &QKeychain::Job::finished);
    job->start();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(job->error(), QKeychain::NoError) << job->errorString().toStdString();
    EXPECT_EQ(job->textData(), kSecret);

    // Outside test mode (the application), the service is the one given.
    QStandardPaths::setTestModeEnabled(false);
    const QString application = KeychainCredentialStore().service();
    QStandardPaths::setTestModeEnabled(true);
    EXPECT_EQ(application, KeychainCredentialStore::kService);
}

// Runs in a child process whose D-Bus session address leads nowhere.
TEST(CredentialStoreUnreachable, SavingReportsWhyAndWritesNothingInTheClear)
{
    if (qEnvironmentVariable("TAMSEL_UNREACHABLE_KEYRING_CHILD") != "1") {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAMSEL_UNREACHABLE_KEYRING_CHILD", "1");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamsel-bus");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=CredentialStoreUnreachable.SavingReportsWhyAndWritesNothingInTheClear"});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        return;
    }
    testing_support::resetSettings();
    tamsel::LogCapture log;
    const QString error = testing_support::storeAppID(kSecret);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(kSecret));
    EXPECT_TRUE(testing_support::await(Preferences::appID()).failed());
    EXPECT_FALSE(settingsFileContent().contains(kSecret.toUtf8()));
    EXPECT_FALSE(anyLineContains(log, kSecret));
}
