// The shipped program started with --quit-after-start (script/check-macos-bundle
// starts an installed bundle so): it builds its window, quits with 0, and keeps
// to Qt's test paths under the HOME it is given, never the user's folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include "support/WaitFor.h"

using testing_support::waitFor;

namespace {

QStringList filesUnder(const QString& folder)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        found << it.next();
    return found;
}

TEST(QuitAfterStart, TheShippedProgramStartsAndQuitsWithZeroInsideItsHome)
{
    QTemporaryDir home;
    QTemporaryDir usersFolders;  // where XDG_* point: the user's settings and data on Linux
    ASSERT_TRUE(home.isValid() && usersFolders.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), usersFolders.path());
    // The log file's folder (on macOS it is under HOME in any case).
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#ifdef Q_OS_MACOS
    const QString program = QStringLiteral("/Tamsel.app/Contents/MacOS/Tamsel");
#else
    const QString program = QStringLiteral("/tamsel");
#endif
    QProcess tamsel;
    tamsel.setProcessEnvironment(environment);
    tamsel.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + program, {QStringLiteral("--quit-after-start")});
    ASSERT_TRUE(tamsel.waitForStarted()) << tamsel.errorString().toStdString();
    const bool quit = waitFor([&] { return tamsel.state() == QProcess::NotRunning; }, 60000);
    if (!quit) {
        tamsel.kill();
        tamsel.waitForFinished();
    }
    ASSERT_TRUE(quit) << "it did not quit by itself";
    const QString output = QString::fromUtf8(tamsel.readAllStandardOutput());
    EXPECT_EQ(tamsel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tamsel.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("User quit app"))) << output.toStdString();
    // Its journal and lock went under the HOME's test paths.
    EXPECT_TRUE(filesUnder(home.path()).join(QLatin1Char('\n')).contains(QStringLiteral("tamsel.lock")))
        << filesUnder(home.path()).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(filesUnder(usersFolders.path()).join(QLatin1Char('\n')).toStdString(), "");
}

}  // namespace
