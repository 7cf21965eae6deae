// Every check passes against the demo that script/run starts: its back office
// and notification printer (tamsel_demo_services), its settings and keyring
// values, and the capture application stand-in capturing into "Look 01".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "backoffice/BackOffice.h"
#include "core/CredentialStore.h"
#include "core/Preferences.h"
#include "setup/SetupChecks.h"
#include "setup/SetupReport.h"
#include "support/CaptureStandIn.h"
#include "support/CounterClient.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace {
// What script/run puts into the demo's settings and keyring.
const QString kDemoClientID = QStringLiteral("5a1b2c3d4e5f60718293a4b5");
const QString kDemoAppID = QStringLiteral("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0");
}  // namespace

TEST(DemoServices, EveryCheckPassesAgainstTheDemo)
{
    testing_support::resetSettings();
    Preferences::setClientID(kDemoClientID);
    Preferences::setEmailAddress(QStringLiteral("demo@tamsel.test"));
    ASSERT_EQ(testing_support::storeAppID(kDemoAppID), "");

    QTemporaryDir demo;
    ASSERT_TRUE(demo.isValid());
    QProcess services;
    services.setProcessChannelMode(QProcess::ForwardedChannels);
    // Built next to the test programs.
    const QString build = qEnvironmentVariable("TAMSEL_BUILD_DIR", QCoreApplication::applicationDirPath());
    services.start(build + QStringLiteral("/tamsel_demo_services"), {demo.filePath(QStringLiteral("port"))});
    ASSERT_TRUE(services.waitForStarted());
    QFile portFile(demo.filePath(QStringLiteral("port")));
    ASSERT_TRUE(testing_support::waitFor([&] { return portFile.exists() && portFile.size() > 0; }));
    ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
    const QString port = QString::fromLatin1(portFile.readAll());

    const QString look = demo.filePath(QStringLiteral("Capture/Look 01"));
    ASSERT_TRUE(QDir().mkpath(look));
    testing_support::CaptureStandIn standIn;
    standIn.setCaptureFolder(look + QLatin1Char('/'));

    Installation installation;
    installation.backOfficeBaseURL = QStringLiteral("http://127.0.0.1:") + port;
    BackOffice backOffice(installation);
    FixedInterfaces interfaces;
    interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    setup::SetupEnvironment environment;
    environment.installation = installation;
    environment.backOffice = &backOffice;
    environment.interfaces = &interfaces;
    environment.interfaceRule = InterfaceRule::Linux;
    environment.counterPort = testing_support::freeLoopbackPort();

    setup::SetupChecks checks(environment);
    checks.run();
    ASSERT_TRUE(testing_support::waitFor([&] { return !checks.running(); }));
    services.terminate();
    services.waitForFinished();
    const setup::CheckResult& notifications = checks.result(setup::Check::notifications);
    for (const setup::CheckResult& result : checks.results()) {
        if (&result != &notifications) {
            EXPECT_EQ(result.mark, setup::CheckResult::Mark::passed)
                << setup::setupReport(checks.results(), installation.supportAddress, {}).toStdString();
        }
    }
#ifdef Q_OS_MACOS
    // macOS's notifications need no service: there is nothing for the demo to stand in for.
    EXPECT_EQ(notifications.mark, setup::CheckResult::Mark::skipped);
#else
    EXPECT_EQ(notifications.mark, setup::CheckResult::Mark::passed);
    EXPECT_EQ(notifications.found, "notification-sink 1.0 (Tamsel tests) answers.")
        << "the demo's own notification printer answered";
#endif
}
