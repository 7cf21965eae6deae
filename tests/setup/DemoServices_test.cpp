// Every check passes against the demo that script/run starts: its back office
// and notification printer (tamsel_demo_services), its settings and keyring
// values, and the capture application stand-in capturing into "Look 01".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <memory>

#include "backoffice/BackOffice.h"
#include "core/CredentialStore.h"
#include "core/Preferences.h"
#include "setup/SetupChecks.h"
#include "setup/SetupReport.h"
#include "support/Await.h"
#include "support/CaptureStandIn.h"
#include "support/CounterClient.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

namespace {
// What script/run puts into the demo's settings and keyring.
const QString kDemoClientID = QStringLiteral("5a1b2c3d4e5f60718293a4b5");
const QString kDemoAppID = QStringLiteral("0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0");
const QString kDemoToken = QStringLiteral("demo-session-token");
const QString kAutumnCatalogue = QStringLiteral("6571a0c2e4b0a1d2c3f40001");

QString servicesProgram()
{
    // Built next to the test programs.
    const QString build = qEnvironmentVariable("TAMSEL_BUILD_DIR", QCoreApplication::applicationDirPath());
    return build + QStringLiteral("/tamsel_demo_services");
}

// The demo back office as script/run starts it, over a folder that holds its
// port file and its state file.
class DemoBackOffice {
public:
    explicit DemoBackOffice(const QString& folder) : folder_(folder)
    {
        QFile::remove(folder_ + QStringLiteral("/port"));
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(servicesProgram(), {folder_ + QStringLiteral("/port"), QStringLiteral("--state"),
                                           folder_ + QStringLiteral("/back-office.json")});
        QFile portFile(folder_ + QStringLiteral("/port"));
        if (!process_.waitForStarted() ||
            !testing_support::waitFor([&] { return portFile.exists() && portFile.size() > 0; }) ||
            !portFile.open(QIODevice::ReadOnly))
            return;
        Installation installation;
        installation.backOfficeBaseURL = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(portFile.readAll());
        backOffice_ = std::make_unique<BackOffice>(installation);
    }
    ~DemoBackOffice() { (void)stop(); }
    DemoBackOffice(const DemoBackOffice&) = delete;
    DemoBackOffice& operator=(const DemoBackOffice&) = delete;

    bool started() const { return backOffice_ != nullptr; }
    // Ended as script/run ends it; true when it ended by itself, with status 0.
    bool stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        process_.terminate();
        return process_.waitForFinished(20000) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }
    // The Autumn Catalogue's shot records as a sync reads them; null when the read failed.
    nlohmann::json shots()
    {
        const BackOfficeRequest request = backOffice_->shotRecordsRequest(kDemoClientID, kDemoToken, kAutumnCatalogue);
        const BackOfficeReply reply = testing_support::await(backOffice_->fetch(request));
        return reply.ok() && reply.status == 200 ? reply.value->value("records", nlohmann::json()) : nlohmann::json();
    }
    // A shot's total as a close writes it.
    bool book(const QString& recordId, const QString& total)
    {
        const BackOfficeRequest request =
            backOffice_->shotUpdateRequest(kDemoClientID, kDemoAppID, kDemoToken, recordId, {{"field_1105", total}});
        const BackOfficeReply reply = testing_support::await(backOffice_->fetch(request));
        return reply.ok() && reply.status == 200;
    }
    // What script/demo-shots asks for; true once a read shows it.
    bool change(const std::string& change, const std::string& name)
    {
        QSaveFile file(folder_ + QStringLiteral("/shot-changes"));
        const std::string line =
            nlohmann::json{{"change", change}, {"name", name}, {"shoot", "Autumn Catalogue"}}.dump() + "\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(line.data(), static_cast<qint64>(line.size())) < 0 ||
            !file.commit())
            return false;
        return testing_support::waitFor(
            [&] { return names(shots()).contains(QString::fromStdString(name)) == (change == "add"); });
    }

    static QStringList names(const nlohmann::json& records)
    {
        QStringList found;
        for (const auto& record : records.is_array() ? records : nlohmann::json::array())
            found << QString::fromStdString(record.value("field_162", ""));
        return found;
    }

private:
    QString folder_;
    QProcess process_;
    std::unique_ptr<BackOffice> backOffice_;
};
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

// Started again over the state the last run left, the demo back office holds
// that run's shots and totals: a sync's read finds nothing added or removed,
// and the next shot added gets an id no shot had. Without the state it serves
// the sample studio.
TEST(DemoServices, AStartOverItsStateKeepsTheShotsAndTotalsTheLastRunLeft)
{
    const QStringList sample{"Look 01", "Look 02", "Look 03", "Look 04"};
    QTemporaryDir demo;
    ASSERT_TRUE(demo.isValid());
    nlohmann::json left;
    {
        DemoBackOffice first(demo.path());
        ASSERT_TRUE(first.started());
        ASSERT_EQ(DemoBackOffice::names(first.shots()), sample);
        ASSERT_TRUE(first.change("add", "Look 09"));
        ASSERT_TRUE(first.change("remove", "Look 02"));
        ASSERT_TRUE(first.book(QStringLiteral("6571b1000000000000000101"), QStringLiteral("7.5")));
        left = first.shots();
        ASSERT_TRUE(first.stop());
    }
    ASSERT_EQ(DemoBackOffice::names(left), (QStringList{"Look 01", "Look 03", "Look 04", "Look 09"}));
    ASSERT_EQ(left[0].value("field_1105", ""), "7.5");

    {
        DemoBackOffice second(demo.path());
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.shots(), left) << "the shots and totals as they were left";
        ASSERT_TRUE(second.change("add", "Look 10"));
        const nlohmann::json now = second.shots();
        ASSERT_EQ(DemoBackOffice::names(now).last(), "Look 10");
        for (const auto& record : left)
            EXPECT_NE(record.value("id", ""), now.back().value("id", "")) << "an id of its own";
        ASSERT_TRUE(second.stop());
    }

    ASSERT_TRUE(QFile::remove(demo.filePath(QStringLiteral("back-office.json"))));
    DemoBackOffice fresh(demo.path());
    ASSERT_TRUE(fresh.started());
    EXPECT_EQ(DemoBackOffice::names(fresh.shots()), sample);
}
