/*
 * Checks how the entries of a capture folder are counted for two readers with different rules. The
 * reply functions answer the phone with a number and a newline, or with empty text when there is
 * no number, and also pass the folder on to CaptureCountFeed, from which the window takes its own
 * count of visible files. The feed is one shared instance that is updated some time after the
 * call, so tests put it in a known state first and then wait for the new value. Folders are built
 * afresh under a temporary directory for each test.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>
#include <functional>

#include "capture/CaptureCount.h"
#include "capture/CountReply.h"
#include "capture/CaptureCountFeed.h"
#include "capture/ScriptRunner.h"
#include "core/Log.h"
#include "support/Unprivileged.h"
#include "support/WaitFor.h"

namespace {
// Creates the folder with any missing parents, then empty files and subfolders in it. Opening a
// file for writing is enough to create it, and each QFile closes when it goes out of scope.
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

// Gives IMG_0.IIQ up to IMG_(n-1).IIQ; 0 gives an empty list.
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
    // Hidden files and subfolders count like any other entry, hence 4 for three files and "Trash".
    // An empty folder answers "0\n", which is not the empty text given for a folder that cannot be
    // listed.
    const std::vector<Case> cases = {
        {"three files and a subfolder", {"a.IIQ", "b.IIQ", "c.jpg"}, {"Trash"}, "4\n"},
        {"one hidden file", {".DS_Store"}, {}, "1\n"},
        {"empty folder", {}, {}, "0\n"},
        {"twelve", numbered(12), {}, "12\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, so entries of an earlier one are not counted again.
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
    // QFile::link takes the target first and the link second. The five entries are a, .hidden,
    // sub, link-to-a and dangling; a link counts as itself, even where its target does not exist.
    QFile::link(folder + "/a", folder + "/link-to-a");
    QFile::link(folder + "/nowhere", folder + "/dangling");
    EXPECT_EQ(capture::overrideCountReply(folder), "5\n");
}

TEST_F(CaptureCountTest, AnOverrideThatCannotBeListedGivesNoNumberWithoutALogLine)
{
    const QString file = temp.filePath("a-file");
    makeEntries(temp.path(), {"a-file"});
    // The paths made of spaces are relative, so a folder of that name in the working folder would
    // be listed and spoil the case.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral(" "))) << "a folder named \" \" in the working folder";
    for (const QString& path : {temp.filePath("missing"), file, QStringLiteral(" "), QStringLiteral("  ")}) {
        SCOPED_TRACE(path.toStdString());
        tamsel::LogCapture log;
        EXPECT_EQ(capture::overrideCountReply(path), "");
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(CaptureCountTest, AnUnreadableOverrideGivesNoNumber)
{
    // The superuser can list a folder whatever its permissions, so the case means nothing in such
    // a process.
    if (!testing_support::runsUnprivileged())
        return;
    const QString folder = temp.filePath("locked");
    makeEntries(folder, {"a", "b"});
    QFile::setPermissions(folder, QFileDevice::Permissions());
    EXPECT_EQ(capture::overrideCountReply(folder), "");
    // Without its permissions back the folder could not be emptied, and the temporary directory
    // would be left behind.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(CaptureCountTest, ApplicationFolderCountsOneLessFlooredAtZero)
{
    struct Case {
        int entries;
        const char* reply;
    };
    // One entry is taken off, but never below zero: 7 gives 6, 1 gives 0, and an empty folder
    // gives 0 rather than -1.
    for (const Case& c : std::vector<Case>{{7, "6\n"}, {1, "0\n"}, {0, "0\n"}}) {
        SCOPED_TRACE(c.entries);
        const QString folder = temp.filePath(QStringLiteral("app%1").arg(c.entries)) + "/";
        makeEntries(folder, numbered(c.entries));
        QString captureOneCapDir;  // as a fresh handler has it
        EXPECT_EQ(capture::applicationCountReply(captureOneCapDir, ScriptOutcome::withResult(folder)),
                  QString::fromLatin1(c.reply));
        // The call also stores the looked-up path in the handler's variable, unchanged down to the
        // trailing slash.
        EXPECT_EQ(captureOneCapDir, folder);
    }
}

TEST_F(CaptureCountTest, ALookupWithoutAPathGivesNoNumberAndTheWindowAnUnknownCount)
{
    const QString folder = temp.filePath("app");
    makeEntries(folder, numbered(4));
    // A script error, a run cut short, a run that ended without a result, and an outcome with
    // nothing set.
    const std::vector<ScriptOutcome> failures = {ScriptOutcome::withError("(-1728)"),
                                                 ScriptOutcome::cutShort("did not finish within 3 s"),
                                                 ScriptOutcome::withResult(std::nullopt), ScriptOutcome{}};
    for (const ScriptOutcome& failure : failures) {
        SCOPED_TRACE(failure.error.toStdString());
        // Gives the feed a real count and waits for it, so that the unknown count awaited further
        // down can only come from the failed lookups.
        CaptureCountFeed::show(folder);
        ASSERT_TRUE(testing_support::waitFor([] {
            const auto count = CaptureCountFeed::instance().latest();
            return count && count->captures;
        }));
        // Neither a fresh handler nor one that found the folder before
        // answers a number: the folder may have changed since.
        for (const QString& before : {QString(), folder}) {
            QString captureOneCapDir = before;
            EXPECT_EQ(capture::applicationCountReply(captureOneCapDir, failure), "");
            // A failed lookup leaves the handler's folder as it was, whether empty or found
            // earlier.
            EXPECT_EQ(captureOneCapDir, before);
        }
        ASSERT_TRUE(testing_support::waitFor([] {
            const auto count = CaptureCountFeed::instance().latest();
            return count && !count->captures;
        }));
        EXPECT_EQ(CaptureCountFeed::instance().latest()->folder, QString());
    }
}

TEST_F(CaptureCountTest, AFolderThatCannotBeListedStillBecomesTheHandlersFolder)
{
    // Quotes, a backslash, a non-ASCII letter and a trailing space must all come through
    // unchanged; trimming or escaping would name another folder.
    const QString path = QStringLiteral("/Volumes/No Such Disk/Capture/Shot \"12\" \\ é ");
    QString captureOneCapDir;
    EXPECT_EQ(capture::applicationCountReply(captureOneCapDir, ScriptOutcome::withResult(path)), "");
    EXPECT_EQ(captureOneCapDir, path);
}

TEST_F(CaptureCountTest, CapturesAreTheVisibleFilesDirectlyInTheFolder)
{
    const QString folder = temp.path() + "/Look 07";
    makeEntries(folder, {"IMG_1.IIQ", "IMG_2.IIQ", "IMG_3.IIQ", ".DS_Store"}, {"CaptureOne", "Selects"});
    makeEntries(folder + "/Selects", {"IMG_9.IIQ"});
    // The relative target resolves within the link's own folder, so this link does lead to an
    // existing image. It is still left out: the count stays at 3.
    ASSERT_EQ(symlink("IMG_1.IIQ", QFile::encodeName(folder + "/link.IIQ").constData()), 0);
    EXPECT_EQ(capture::captureFileCount(folder), std::optional<std::size_t>(3));
    // No value means the folder could not be listed; a folder that holds only a subfolder has a
    // known count of 0.
    EXPECT_EQ(capture::captureFileCount(temp.path() + "/missing"), std::nullopt);

    const QString empty = temp.path() + "/Look 08";
    makeEntries(empty, {}, {"CaptureOne"});
    EXPECT_EQ(capture::captureFileCount(empty), std::optional<std::size_t>(0));
}

TEST_F(CaptureCountTest, TheWindowCountsCapturesWhileThePhoneKeepsItsOwnRule)
{
    const QString folder = temp.path() + "/Look 07";
    // Five entries in all: the override answers 5, the application's folder one less, 4, and the
    // window counts the three visible images.
    makeEntries(folder, {"IMG_1.IIQ", "IMG_2.IIQ", "IMG_3.IIQ", ".DS_Store"}, {"CaptureOne"});
    struct Case {
        const char* name;
        std::function<QString()> reply;
        const char* phone;
    };
    const std::vector<Case> cases = {
        {"override", [&] { return capture::overrideCountReply(folder); }, "5\n"},
        {"capture application's folder",
         [&] {
             QString captureOneCapDir;
             return capture::applicationCountReply(captureOneCapDir, ScriptOutcome::withResult(folder));
         },
         "4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case published; otherwise the wait below would end at once on
        // an old count.
        CaptureCountFeed::instance().reset();
        EXPECT_EQ(c.reply(), c.phone);
        ASSERT_TRUE(testing_support::waitFor([] { return CaptureCountFeed::instance().latest().has_value(); }));
        const CaptureCountFeed::Count count = *CaptureCountFeed::instance().latest();
        EXPECT_EQ(count.folder, folder);
        EXPECT_EQ(count.captures, std::optional<std::size_t>(3));
    }
    // A folder that cannot be listed has no count, not 0.
    CaptureCountFeed::instance().reset();
    CaptureCountFeed::show(temp.path() + "/missing");
    ASSERT_TRUE(testing_support::waitFor([] { return CaptureCountFeed::instance().latest().has_value(); }));
    EXPECT_EQ(CaptureCountFeed::instance().latest()->captures, std::nullopt);
}

