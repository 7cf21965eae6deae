#pragma once

// A test that needs a disk that refuses writes (a read-only mount, a full
// one) runs itself again in a user and mount namespace of its own (Linux),
// where it is root and may mount what it needs without touching the
// machine's mounts; D-Bus and the keyring still know it as the same user.
// Elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

namespace testing_support {

// True when the caller is to go on itself, in a namespace of its own;
// otherwise the test was run again (its outcome recorded here), or skipped.
inline bool runsWithOwnMounts()
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet("TAMSEL_OWN_MOUNTS"))
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + '.' + QString::fromUtf8(test->name());
    QProcess again;
    again.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAMSEL_OWN_MOUNTS"), QStringLiteral("1"));
    again.setProcessEnvironment(environment);
    again.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name});
    EXPECT_TRUE(again.waitForFinished(120000)) << again.errorString().toStdString();
    const QString output = QString::fromUtf8(again.readAll());
    EXPECT_EQ(again.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
#else
    [] { GTEST_SKIP() << "mounts of its own need a Linux namespace"; }();
#endif
    return false;
}

#ifdef Q_OS_LINUX
// The folder, read-only from now on (in this namespace); empty, or why not.
inline std::string mountReadOnly(const QString& folder)
{
    const QByteArray path = folder.toLocal8Bit();
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::strerror(errno);
    return {};
}
// A file system of `bytes` at the folder (in this namespace); empty, or why not.
inline std::string mountSmallDisk(const QString& folder, int bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
        return std::strerror(errno);
    return {};
}
inline std::string unmount(const QString& folder)
{
    return ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH) == 0 ? std::string() : std::strerror(errno);
}
#endif

}  // namespace testing_support
