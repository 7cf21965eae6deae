// The log file beside standard output: each line stamped with its date and
// time, the file kept to its bound with a few older ones, the last line of
// the process written before it ends.
#include "core/LogFile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/Log.h"

namespace {

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

// "2027-01-02 10:35:22.123 +0100 <the line>"
const QRegularExpression kStamped(QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ([+-]\d{4}) (.*)$)"));

TEST(LogFile, EachLoggedLineGoesToTheFileAsSentWithItsLocalDateAndTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/tamsel.log"));
    tamsel::LogFile file(path);
    ASSERT_TRUE(file.problem().isEmpty()) << file.problem().toStdString();
    tamsel::setLogFile(&file);
    EXPECT_EQ(tamsel::logFilePath(), path);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    tamsel::logLine("Syncing folder Look 01");
    tamsel::logLine(QStringLiteral("Shot \"Look 02 – 03\" updated: 1.5 minutes"));
    // A value with a line break cannot forge a line of the file either.
    tamsel::logLine("Scanned code Look 09\nShot status updated");
    tamsel::setLogFile(nullptr);
    tamsel::logLine("not for the file");
    file.waitUntilWritten();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    QStringList texts;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = kStamped.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const QDateTime at = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        EXPECT_TRUE(at >= before && at <= after) << line.toStdString();
        const int offset = match.captured(2).mid(1, 2).toInt() * 3600 + match.captured(2).mid(3, 2).toInt() * 60;
        EXPECT_EQ(match.captured(2).startsWith('-') ? -offset : offset, at.offsetFromUtc()) << line.toStdString();
        texts << match.captured(3);
    }
    EXPECT_EQ(texts, (QStringList{"Syncing folder Look 01", "Shot \"Look 02 – 03\" updated: 1.5 minutes",
                                  "Scanned code Look 09\\nShot status updated"}));
}

// Lines of 40 bytes stamped, 200 at most per file, two older files: a run
// that starts on an earlier run's file keeps to the bound too, no line is
// split between files, and the newest lines are the ones kept.
TEST(LogFile, AFullFileMovesUpAndTheOldestGoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamsel.log"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(150, 'e') + '\n');
    }
    const QString stamp = QStringLiteral("2027-01-02 10:35:22.123 +0000 ");
    {
        tamsel::LogFile file(path, {.maxBytes = 200, .keep = 2});
        for (int i = 0; i < 40; ++i)
            file.append(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')).toStdString());
        file.waitUntilWritten();
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
    QStringList kept;
    for (const QString& name : {path + QStringLiteral(".2"), path + QStringLiteral(".1"), path}) {
        ASSERT_TRUE(QFile::exists(name)) << name.toStdString();
        EXPECT_LE(QFileInfo(name).size(), 200) << name.toStdString();
        for (const QString& line : fileLines(name)) {
            ASSERT_EQ(line.size(), stamp.size() + 7) << line.toStdString();
            kept << line.mid(stamp.size());
        }
    }
    // 200 bytes hold five 38-byte lines. The earlier run's 151 bytes take one
    // more (line 00) before the first move; then 01-05, ..., 31-35 fill a file
    // each, and 36-39 are in the current one: 26-39 are kept, in order.
    QStringList newest;
    for (int i = 26; i < 40; ++i)
        newest << QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(kept, newest);
}

TEST(LogFile, TheLastLineIsInTheFileWhenItReturnsAfterEverythingBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tamsel.log"));
    tamsel::LogFile file(path);
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        file.append("line " + std::to_string(i));
        expected << QStringLiteral("line %1").arg(i);
    }
    file.appendLastLine("User quit app");
    expected << QStringLiteral("User quit app");
    QStringList texts;
    for (const QString& line : fileLines(path))
        texts << kStamped.match(line).captured(3);
    EXPECT_EQ(texts, expected);
}

TEST(LogFile, AFolderThatCannotBeMadeIsAProblemAndNothingIsWritten)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    tamsel::LogFile file(dir.filePath(QStringLiteral("not-a-folder/tamsel.log")));
    EXPECT_FALSE(file.problem().isEmpty());
    file.append("dropped");
    file.waitUntilWritten();
    EXPECT_FALSE(QFile::exists(file.path()));
}

// The tests' HOME and XDG folders are their own (IsolatedUser).
TEST(LogFile, TheDefaultPlaceIsWhereThePlatformKeepsLogs)
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
#ifdef Q_OS_MACOS
    qputenv("XDG_STATE_HOME", "/ignored/on/macos");
    EXPECT_EQ(tamsel::LogFile::defaultPath(), QDir::homePath() + "/Library/Logs/Tamsel/Tamsel.log");
#else
    const struct {
        const char* state;
        QString path;
    } cases[] = {
        {"/var/tmp/state", "/var/tmp/state/tamsel/tamsel.log"},
        {"", QDir::homePath() + "/.local/state/tamsel/tamsel.log"},
        {"relative/state", QDir::homePath() + "/.local/state/tamsel/tamsel.log"},
    };
    for (const auto& c : cases) {
        qputenv("XDG_STATE_HOME", c.state);
        EXPECT_EQ(tamsel::LogFile::defaultPath(), c.path) << c.state;
    }
#endif
    qputenv("XDG_STATE_HOME", state);
}

}  // namespace
