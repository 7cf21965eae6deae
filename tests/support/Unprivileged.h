#pragma once

// Root reads and writes whatever a folder's mode says. A test of what an
// ordinary user meets there runs itself again, when run as root, in a user
// namespace of its own (Linux), where the modes apply; elsewhere it is
// skipped as root, which a Mac's test run never is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>

namespace testing_support {

// True when the caller is to go on itself; otherwise the test was run again
// unprivileged (its outcome recorded here), or skipped.
inline bool runsUnprivileged()
{
    if (::geteuid() != 0)
        return true;
#ifdef Q_OS_LINUX
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + '.' + QString::fromUtf8(test->name());
    QProcess again;
    again.setProcessChannelMode(QProcess::MergedChannels);
    again.start(QStringLiteral("unshare"), {QStringLiteral("--user"), QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + name});
    EXPECT_TRUE(again.waitForFinished(60000)) << again.errorString().toStdString();
    const QString output = QString::fromUtf8(again.readAll());
    EXPECT_EQ(again.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
#else
    // GTEST_SKIP returns from the function it stands in, which returns nothing.
    [] { GTEST_SKIP() << "root reads and writes every folder"; }();
#endif
    return false;
}

}  // namespace testing_support
