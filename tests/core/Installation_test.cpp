/*
 * Checks what Installation::load() returns with no installation.json, with one in the user's or
 * the system's configuration folder, and with a malformed one, and which addresses
 * isAcceptableBaseURL() takes. Tests write the JSON text first and then call load(), with a
 * LogCapture set up in between where log lines are counted. The fixture deletes the files after
 * each test, since the defaults test counts on finding none.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "core/Installation.h"
#include "core/Log.h"
#include "support/TestSettings.h"

namespace {
// Replaces any earlier file. A failed ASSERT_TRUE leaves only this helper, so the calling test
// goes on with the failure recorded. The QFile closes on return, which flushes the content before
// the caller loads it.
void writeInstallation(const QString& configDir, const QByteArray& content)
{
    QDir().mkpath(configDir + "/tamsel");
    QFile file(configDir + "/tamsel/installation.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}
}  // namespace

class InstallationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QFile::remove(testing_support::userConfigDir() + "/tamsel/installation.json");
        // With an empty folder name the path would become /tamsel/installation.json, at the root
        // of the file system.
        if (!testing_support::systemConfigDir().isEmpty())
            QFile::remove(testing_support::systemConfigDir() + "/tamsel/installation.json");
    }
};

TEST_F(InstallationTest, WithoutAFileTheBuiltInDefaultsApplyAndNoApplicationIsKnown)
{
    const Installation installation = Installation::load();
    EXPECT_EQ(installation.backOfficeBaseURL, "https://api.knack.com");
    EXPECT_EQ(installation.supportAddress, Installation::kDefaultSupportAddress);
    EXPECT_EQ(installation.companionDownloadSite, Installation::kDefaultDownloadSite);
    EXPECT_EQ(installation.knownApplicationA.applicationId, "");
    EXPECT_EQ(installation.knownApplicationB.applicationId, "");
    EXPECT_EQ(installation.scanField, "") << "scans match shot names only";
}

TEST_F(InstallationTest, TheUserFileComesBeforeTheSystemFile)
{
    if (testing_support::systemConfigDir().isEmpty())
        GTEST_SKIP() << "Qt names no system-wide configuration folder here (macOS): the installation file is "
                        "only looked for in the user's";
    // The system file stands alone at first, which proves that it is read at all; otherwise the
    // user's values below would show nothing about precedence.
    writeInstallation(testing_support::systemConfigDir(),
                      R"({"supportAddress": "system@studio.test", "knownApplications": {"A": "sys"}})");
    EXPECT_EQ(Installation::load().supportAddress, "system@studio.test");

    writeInstallation(testing_support::userConfigDir(), R"({
        "backOfficeBaseURL": "http://127.0.0.1:8080/",
        "knownApplications": {"A": "aaaaaaaaaaaaaaaaaaaaaaaa", "B": "bbbbbbbbbbbbbbbbbbbbbbbb"},
        "supportAddress": "help@studio.test",
        "companionDownloadSite": "counter.studio.test",
        "scanField": "field_300"})");
    const Installation installation = Installation::load();
    // The slash that ends the address in the file is expected to be gone.
    EXPECT_EQ(installation.backOfficeBaseURL, "http://127.0.0.1:8080");
    EXPECT_EQ(installation.knownApplicationA.applicationId, "aaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(installation.knownApplicationB.applicationId, "bbbbbbbbbbbbbbbbbbbbbbbb");
    EXPECT_EQ(installation.supportAddress, "help@studio.test");
    EXPECT_EQ(installation.companionDownloadSite, "counter.studio.test");
    EXPECT_EQ(installation.scanField, "field_300");
}

TEST_F(InstallationTest, AMalformedFileGivesOneLogLineAndTheDefaults)
{
    writeInstallation(testing_support::userConfigDir(), R"({"supportAddress": "x@y.test",)");
    tamsel::LogCapture log;
    const Installation installation = Installation::load();
    EXPECT_EQ(installation.supportAddress, Installation::kDefaultSupportAddress);
    // Fatal, because the next line indexes the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("installation.json"), std::string::npos);
}

TEST_F(InstallationTest, PasswordsNeverTravelInTheClear)
{
    struct Case {
        const char* url;
        bool accepted;
    };
    for (const Case& c : std::initializer_list<Case>{{"https://api.knack.com", true},
                                                     {"https://backoffice.studio.test:8443", true},
                                                     {"http://127.0.0.1:9000", true},
                                                     {"http://127.8.9.10", true},
                                                     {"http://localhost:9000", true},
                                                     {"http://[::1]:9000", true},
                                                     {"http://api.knack.com", false},
                                                     {"http://192.168.1.20", false},
                                                     {"ftp://127.0.0.1", false},
                                                     {"not a url", false}})
        EXPECT_EQ(Installation::isAcceptableBaseURL(c.url), c.accepted) << c.url;

    // Loading keeps the refused address unchanged and logs one line that names the host without
    // its scheme.
    writeInstallation(testing_support::userConfigDir(), R"({"backOfficeBaseURL": "http://backoffice.studio.test"})");
    tamsel::LogCapture log;
    EXPECT_EQ(Installation::load().backOfficeBaseURL, "http://backoffice.studio.test")
        << "refused where it is used, never swapped for another back office";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].ends_with("nothing will be sent to backoffice.studio.test")) << log.lines()[0];
}
