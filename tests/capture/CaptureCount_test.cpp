#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Log.h"
#include "core/Preferences.h"
#include "capture/CaptureCount.h"
#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "support/CaptureStandIn.h"
#include "support/TestSettings.h"

using testing_support::CaptureStandIn;

namespace {
void makeEntries(const QString& folder, const QStringList& files, const QStringList& folders = {})
{
    QDir().mkpath(folder);
    for (const QString& name : files) {
        QFile file(folder + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
    }
    for (const QString& name : folders)
        QDir(folder).mkpath(name);
}

QStringList numbered(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("IMG_%1.IIQ").arg(i);
    return names;
}

class CaptureCountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::resetSettings();
        serverCaptureDir::reset();
    }
    void TearDown() override { serverCaptureDir::reset(); }

    QString reply()
    {
        QString captureOneCapDir;  // as a fresh handler has it
        return capture::captureCountReply(captureOneCapDir, runner);
    }

    QTemporaryDir temp;
    ScriptRunner runner;
};
}  // namespace

TEST_F(CaptureCountTest, OverrideFolderCountsEveryEntry)
{
    struct Case {
        const char* name;
        QStringList files;
        QStringList folders;
        const char* reply;
    };
    const std::vector<Case> cases = {
        {"three files and a subfolder", {"a.IIQ", "b.IIQ", "c.jpg"}, {"Trash"}, "4\n"},
        {"one hidden file", {".DS_Store"}, {}, "1\n"},
        {"empty folder", {}, {}, "0\n"},
        {"twelve", numbered(12), {}, "12\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = temp.filePath(QString::number(i++));
        makeEntries(folder, c.files, c.folders);
        Preferences::setCapFolder(folder);
        EXPECT_EQ(reply(), QString::fromLatin1(c.reply));
    }
}

TEST_F(CaptureCountTest, EntriesOfEveryKindCountOnceAndSubfoldersAreNotEntered)
{
    const QString folder = temp.filePath("mixed");
    makeEntries(folder, {"a", ".hidden"}, {"sub"});
    makeEntries(folder + "/sub", numbered(5));
    QFile::link(folder + "/a", folder + "/link-to-a");
    QFile::link(folder + "/nowhere", folder + "/dangling");
    Preferences::setCapFolder(folder);
    EXPECT_EQ(reply(), "5\n");
}

TEST_F(CaptureCountTest, AnOverrideThatCannotBeListedGivesZeroAndLeavesServerCaptureDir)
{
    serverCaptureDir::set("/earlier/Shot 3");
    const QString file = temp.filePath("a-file");
    makeEntries(temp.path(), {"a-file"});
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral(" "))) << "a folder named \" \" in the working folder";
    for (const QString& path : {temp.filePath("missing"), file, QStringLiteral(" "), QStringLiteral("  ")}) {
        SCOPED_TRACE(path.toStdString());
        Preferences::setCapFolder(path);
        tamsel::LogCapture log;
        EXPECT_EQ(reply(), "0\n");
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(serverCaptureDir::get(), "/earlier/Shot 3");
}

TEST_F(CaptureCountTest, AnUnreadableOverrideGivesZero)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const QString folder = temp.filePath("locked");
    makeEntries(folder, {"a", "b"});
    QFile::setPermissions(folder, QFileDevice::Permissions());
    Preferences::setCapFolder(folder);
    EXPECT_EQ(reply(), "0\n");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(CaptureCountTest, ApplicationFolderCountsOneLessFlooredAtZero)
{
    CaptureStandIn standIn;
    struct Case {
        int entries;
        const char* reply;
    };
    for (const Case& c : std::vector<Case>{{7, "6\n"}, {1, "0\n"}, {0, "0\n"}}) {
        SCOPED_TRACE(c.entries);
        const QString folder = temp.filePath(QStringLiteral("app%1").arg(c.entries));
        makeEntries(folder, numbered(c.entries));
        standIn.setCaptureFolder(folder + "/");
        EXPECT_EQ(reply(), QString::fromLatin1(c.reply));
        EXPECT_EQ(serverCaptureDir::get(), folder + "/");
    }
}

TEST_F(CaptureCountTest, OverrideWinsAndTheScriptIsNotRun)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(temp.filePath("app"));
    makeEntries(temp.filePath("override"), numbered(3));
    Preferences::setCapFolder(temp.filePath("override"));
    EXPECT_EQ(reply(), "3\n");
    EXPECT_TRUE(standIn.runs().empty());
    EXPECT_EQ(serverCaptureDir::get(), QString());
}

TEST_F(CaptureCountTest, AFailedScriptLogsAndKeepsTheEarlierFolder)
{
    CaptureStandIn standIn;
    standIn.setDocumentOpen(false);
    serverCaptureDir::set("/earlier/Shot 3");
    tamsel::LogCapture log;
    EXPECT_EQ(reply(), "0\n");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("error: ")) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("(-1728)"), std::string::npos);
    EXPECT_EQ(serverCaptureDir::get(), "/earlier/Shot 3");
}

TEST_F(CaptureCountTest, ThePathIsPublishedCharacterForCharacterEvenWhenItCannotBeListed)
{
    CaptureStandIn standIn;
    const QString path = QStringLiteral("/Volumes/No Such Disk/Capture/Shot \"12\" \\ é ");
    standIn.setCaptureFolder(path);
    EXPECT_EQ(reply(), "0\n");
    EXPECT_EQ(serverCaptureDir::get(), path);
}

TEST_F(CaptureCountTest, EachReplyAsksAgainAndAlwaysAddressesCaptureOne11)
{
    CaptureStandIn standIn;
    Preferences::setCaptureVersion(QStringLiteral("Capture One 20"));
    const QString folder = temp.filePath("app");
    makeEntries(folder, numbered(4));
    standIn.setCaptureFolder(folder);
    EXPECT_EQ(reply(), "3\n");
    standIn.setDocumentOpen(false);
    // A second connection has a handler of its own: nothing of the first one's
    // folder carries over, so the failed question lists the empty path.
    EXPECT_EQ(reply(), "0\n");
    const auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs)
        EXPECT_EQ(run["application"], "Capture One 11");
    EXPECT_EQ(serverCaptureDir::get(), folder);
}

TEST_F(CaptureCountTest, AHandlerKeepsItsOwnFolderWhenALaterQuestionFails)
{
    CaptureStandIn standIn;
    const QString folder = temp.filePath("app");
    makeEntries(folder, numbered(4));
    standIn.setCaptureFolder(folder);
    QString captureOneCapDir;
    EXPECT_EQ(capture::captureCountReply(captureOneCapDir, runner), "3\n");
    standIn.setDocumentOpen(false);
    EXPECT_EQ(capture::captureCountReply(captureOneCapDir, runner), "3\n");
    EXPECT_EQ(captureOneCapDir, folder);
}
