/*
 * Exercises the Preferences store from both sides: through its static setters and getters, and
 * through the JSON file at storePath(). Some tests set values and inspect the file, others write
 * raw text and see what the getters make of it. The rest cover replacement of the file on a write,
 * a file that does not parse, and several threads at once. The fixture calls resetSettings()
 * before each test, so none builds on another's values.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/Preferences.h"
#include "support/TestSettings.h"

using testing_support::resetSettings;

namespace {
// Goes round the setters, so a test can store text of the wrong type or no valid JSON at all.
void writeSettingsFile(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(Preferences::storePath()).absolutePath());
    QFile file(Preferences::storePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Text that does not parse gives a null document and so an empty object, which is why a non-empty
// result shows that the file is whole.
QJsonObject settingsFileObject()
{
    QFile file(Preferences::storePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Returns 0 when stat fails; two failures therefore compare equal and cannot pass for a replaced
// file.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
}
}  // namespace

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { resetSettings(); }
};

// Tests keep the settings in a file of their own home, which is not the
// account's home: nothing they write reaches the user's own preferences (on
// macOS the user defaults would, whatever HOME says).
TEST_F(PreferencesTest, TestsKeepTheSettingsInAFileOfTheirOwnHome)
{
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // The account database gives the real home whatever HOME says. Canonical paths resolve
    // symbolic links, so two spellings of one folder still count as the same.
    EXPECT_NE(QDir(QDir::homePath()).canonicalPath(), QDir(QString::fromLocal8Bit(account->pw_dir)).canonicalPath());
    EXPECT_TRUE(Preferences::storePath().startsWith(QDir::homePath() + "/")) << Preferences::storePath().toStdString();

    Preferences::setClientID("0123456789abcdef01234567");
    EXPECT_EQ(settingsFileObject().value("clientIDPref").toString(), "0123456789abcdef01234567");
}

TEST_F(PreferencesTest, AbsentAndEmptyKeysReadAsEmptyOrTheirDefault)
{
    EXPECT_EQ(Preferences::clientID(), "");
    EXPECT_EQ(Preferences::emailAddress(), "");
    EXPECT_EQ(Preferences::capFolder(), "");
    EXPECT_EQ(Preferences::network(), "");
    EXPECT_TRUE(Preferences::savedShots("s1").isEmpty());
    EXPECT_EQ(Preferences::storedCaptureVersion(), "");
    EXPECT_EQ(Preferences::captureVersion(), "Capture One 11");

    // An empty stored version falls back to the default just as an absent one does.
    Preferences::setCaptureVersion("");
    EXPECT_EQ(Preferences::captureVersion(), "Capture One 11");
    Preferences::setCaptureVersion("Capture One 21");
    EXPECT_EQ(Preferences::captureVersion(), "Capture One 21");
}

TEST_F(PreferencesTest, ValuesAreStoredExactlyAndSurviveInTheFileAsJsonTypes)
{
    Preferences::setClientID("  0123456789abcdef01234567 ");
    // A list of one must stay a JSON array: savedShots() reads a bare string as no shots, as the
    // first case of the next test shows.
    Preferences::setSavedShots("s1", {"Look 01"});
    Preferences::setCapFolder("");
    EXPECT_EQ(Preferences::clientID(), "  0123456789abcdef01234567 ");
    EXPECT_EQ(Preferences::savedShots("s1"), QStringList{"Look 01"});

    const QJsonObject object = settingsFileObject();
    EXPECT_TRUE(object.value("clientIDPref").isString());
    EXPECT_TRUE(object.value("savedShotsOf/s1").isArray());
    EXPECT_TRUE(object.value("capFolderPref").isString());
}

TEST_F(PreferencesTest, SavedShotsReadsOnlyAnArrayOfStrings)
{
    struct Case {
        const char* json;
        QStringList expected;
    };
    // One element of another type empties the whole list instead of being skipped: ["Look 01", 2]
    // reads as {}, not as {"Look 01"}.
    const std::vector<Case> cases = {
        {R"({"savedShotsOf/s1": "Look 01"})", {}},
        {R"({"savedShotsOf/s1": ["Look 01"]})", {"Look 01"}},
        {R"({"savedShotsOf/s1": ["Look 01", "Look 02"]})", {"Look 01", "Look 02"}},
        {R"({"savedShotsOf/s1": ["Look 01", 2]})", {}},
        {R"({"savedShotsOf/s1": {"a": "b"}})", {}},
        {R"({"savedShotsOf/s1": []})", {}},
    };
    for (const Case& c : cases) {
        resetSettings();
        writeSettingsFile(c.json);
        EXPECT_EQ(Preferences::savedShots("s1"), c.expected) << c.json;
    }
}

TEST_F(PreferencesTest, AWriteReplacesTheFileWholeSoACrashLeavesTheOldOne)
{
    // The first write makes sure that there is a file whose inode can be compared.
    Preferences::setClientID("first");
    const ino_t before = inodeOf(Preferences::storePath());
    Preferences::setClientID("second");
    const ino_t after = inodeOf(Preferences::storePath());
    // A new file is written beside the old one and renamed over it: the old
    // file is never truncated in place.
    EXPECT_NE(before, after);
    EXPECT_EQ(Preferences::clientID(), "second");
    // Hidden files are listed too, so a temporary file with a leading dot would also show up as a
    // leftover.
    const QStringList leftovers =
        QDir(QFileInfo(Preferences::storePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{"settings.json"});
}

TEST_F(PreferencesTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty)
{
    // Starts with a complete clientIDPref pair, so the empty clientID() below shows that nothing
    // is taken from a broken file.
    const QByteArray garbage = "{\"clientIDPref\": \"abc\", oops";
    writeSettingsFile(garbage);
    tamsel::LogCapture log;
    Preferences::openStore();

    EXPECT_EQ(Preferences::clientID(), "");
    const QDir dir(QFileInfo(Preferences::storePath()).absolutePath());
    const QStringList aside = dir.entryList({"settings.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("could not be read"), std::string::npos);
    // Left behind, this copy would lie in the folder whose exact content the replacement test
    // compares.
    kept.remove();
}

TEST_F(PreferencesTest, ReadsAndWritesFromManyThreadsLeaveAWholeFile)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                Preferences::setCapFolder(QStringLiteral("/captures/%1/%2").arg(t).arg(i));
                (void)Preferences::capFolder();
                Preferences::setSavedShots("s1", {QString::number(t), QString::number(i)});
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Which thread writes last is open, so only the form is checked: any of the folder values
    // starts with /captures/, and each saved list has two elements.
    EXPECT_TRUE(Preferences::capFolder().startsWith("/captures/"));
    EXPECT_EQ(Preferences::savedShots("s1").size(), 2);
    EXPECT_FALSE(settingsFileObject().isEmpty());
}
