#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/CaptureCount.h"
#include "capture/ScriptRunner.h"
#include "core/Log.h"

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
    QTemporaryDir temp;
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
        EXPECT_EQ(capture::overrideCountReply(folder), QString::fromLatin1(c.reply));
    }
}

TEST_F(CaptureCountTest, EntriesOfEveryKindCountOnceAndSubfoldersAreNotEntered)
{
    const QString folder = temp.filePath("mixed");
    makeEntries(folder, {"a", ".hidden"}, {"sub"});
    makeEntries(folder + "/sub", numbered(5));
    QFile::link(folder + "/a", folder + "/link-to-a");
    QFile::link(folder + "/nowhere", folder + "/dangling");
    EXPECT_EQ(capture::overrideCountReply(folder), "5\n");
}

TEST_F(CaptureCountTest, AnOverrideThatCannotBeListedGivesZeroWithoutALogLine)
{
    const QString file = temp.filePath("a-file");
    makeEntries(temp.path(), {"a-file"});
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral(" "))) << "a folder named \" \" in the working folder";
    for (const QString& path : {temp.filePath("missing"), file, QStringLiteral(" "), QStringLiteral("  ")}) {
        SCOPED_TRACE(path.toStdString());
        tamsel::LogCapture log;
        EXPECT_EQ(capture::overrideCountReply(path), "0\n");
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(CaptureCountTest, AnUnreadableOverrideGivesZero)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const QString folder = temp.filePath("locked");
    makeEntries(folder, {"a", "b"});
    QFile::setPermissions(folder, QFileDevice::Permissions());
    EXPECT_EQ(capture::overrideCountReply(folder), "0\n");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(CaptureCountTest, ApplicationFolderCountsOneLessFlooredAtZero)
{
    struct Case {
        int entries;
        const char* reply;
    };
    for (const Case& c : std::vector<Case>{{7, "6\n"}, {1, "0\n"}, {0, "0\n"}}) {
        SCOPED_TRACE(c.entries);
        const QString folder = temp.filePath(QStringLiteral("app%1").arg(c.entries)) + "/";
        makeEntries(folder, numbered(c.entries));
        QString captureOneCapDir;  // as a fresh handler has it
        EXPECT_EQ(capture::applicationCountReply(captureOneCapDir, ScriptOutcome::withResult(folder)),
                  QString::fromLatin1(c.reply));
        EXPECT_EQ(captureOneCapDir, folder);
    }
}

TEST_F(CaptureCountTest, ALookupWithoutAPathListsWhatTheHandlerHad)
{
    const QString folder = temp.filePath("app");
    makeEntries(folder, numbered(4));
    const std::vector<ScriptOutcome> failures = {ScriptOutcome::withError("(-1728)"),
                                                 ScriptOutcome::withResult(std::nullopt), ScriptOutcome{}};
    for (const ScriptOutcome& failure : failures) {
        // A fresh handler has nothing to list.
        QString fresh;
        EXPECT_EQ(capture::applicationCountReply(fresh, failure), "0\n");
        EXPECT_EQ(fresh, QString());
        // One that found the folder before keeps it.
        QString earlier = folder;
        EXPECT_EQ(capture::applicationCountReply(earlier, failure), "3\n");
        EXPECT_EQ(earlier, folder);
    }
}

TEST_F(CaptureCountTest, AFolderThatCannotBeListedStillBecomesTheHandlersFolder)
{
    const QString path = QStringLiteral("/Volumes/No Such Disk/Capture/Shot \"12\" \\ é ");
    QString captureOneCapDir;
    EXPECT_EQ(capture::applicationCountReply(captureOneCapDir, ScriptOutcome::withResult(path)), "0\n");
    EXPECT_EQ(captureOneCapDir, path);
}

TEST_F(CaptureCountTest, CapturesAreTheVisibleFilesDirectlyInTheFolder)
{
    const QString folder = temp.path() + "/Look 07";
    makeEntries(folder, {"IMG_1.IIQ", "IMG_2.IIQ", "IMG_3.IIQ", ".DS_Store"}, {"CaptureOne", "Selects"});
    makeEntries(folder + "/Selects", {"IMG_9.IIQ"});
    ASSERT_EQ(symlink("IMG_1.IIQ", QFile::encodeName(folder + "/link.IIQ").constData()), 0);
    EXPECT_EQ(capture::captureFileCount(folder), std::optional<std::size_t>(3));
    EXPECT_EQ(capture::captureFileCount(temp.path() + "/missing"), std::nullopt);

    const QString empty = temp.path() + "/Look 08";
    makeEntries(empty, {}, {"CaptureOne"});
    EXPECT_EQ(capture::captureFileCount(empty), std::optional<std::size_t>(0));
}
