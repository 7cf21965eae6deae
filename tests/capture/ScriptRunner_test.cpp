#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "support/CaptureStandIn.h"

using testing_support::CaptureStandIn;

namespace {
// Puts a shell script on PATH as `osascript` for the test's lifetime.
class FakeOsascript {
public:
    explicit FakeOsascript(const QByteArray& body)
    {
        const QString path = dir_.filePath(QStringLiteral("osascript"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        previous_ = qgetenv("PATH");
        qputenv("PATH", dir_.path().toUtf8() + ":" + previous_);
    }
    ~FakeOsascript() { qputenv("PATH", previous_); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};
}  // namespace

TEST(ScriptRunnerTest, ResultIsStandardOutputWithoutItsFinalLineBreak)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(QStringLiteral("/Volumes/Shoot/Capture/Shot \"7\" \\ end  "));
    const ScriptOutcome outcome = ScriptRunner().run(capture::counterCaptureFolderScript());
    ASSERT_EQ(outcome.kind, ScriptOutcome::Kind::result) << outcome.error.toStdString();
    EXPECT_EQ(outcome.text, QStringLiteral("/Volumes/Shoot/Capture/Shot \"7\" \\ end  "));
}

TEST(ScriptRunnerTest, OutputAndExitStatusAreReadAsTheHostGivesThem)
{
    struct Case {
        const char* name;
        QByteArray body;
        ScriptOutcome::Kind kind;
        std::optional<QString> text;
        QString errorPart;
    };
    const std::vector<Case> cases = {
        {"empty output: a result without text", "cat >/dev/null\n", ScriptOutcome::Kind::result, std::nullopt, {}},
        {"a lone line break: an empty text", "cat >/dev/null; echo\n", ScriptOutcome::Kind::result, QString(), {}},
        {"only the last line break goes", "cat >/dev/null; printf 'a\\n\\n'\n", ScriptOutcome::Kind::result,
         QStringLiteral("a\n"), {}},
        {"stderr and status", "cat >/dev/null; echo '0:5: execution error: nope (-1728)' >&2; exit 1\n",
         ScriptOutcome::Kind::error, std::nullopt, QStringLiteral("0:5: execution error: nope (-1728) (exit status 1)")},
        {"status without stderr", "exit 7\n", ScriptOutcome::Kind::error, std::nullopt,
         QStringLiteral("exit status 7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOsascript fake(c.body);
        const ScriptOutcome outcome = ScriptRunner().run(QStringLiteral("whatever"));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_TRUE(outcome.error.contains(c.errorPart)) << outcome.error.toStdString();
    }
}

TEST(ScriptRunnerTest, AScriptLargerThanAPipeGoesThroughIntact)
{
    // Larger than the pipe buffers both ways: stdin must be written while
    // stdout is drained, or the two processes wait on each other.
    FakeOsascript fake("cat\n");
    QString script;
    for (int i = 0; i < 40000; ++i)
        script += QStringLiteral("line %1 \"é\"\n").arg(i);
    const ScriptOutcome outcome = ScriptRunner().run(script);
    ASSERT_EQ(outcome.kind, ScriptOutcome::Kind::result);
    EXPECT_EQ(outcome.text, script.chopped(1));
}

TEST(ScriptRunnerTest, AHostThatStopsReadingEarlyIsAnErrorNotASignal)
{
    FakeOsascript fake("exec 0<&-; echo gone >&2; exit 3\n");
    const ScriptOutcome outcome = ScriptRunner().run(QString(2 * 1024 * 1024, QLatin1Char('x')));
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(outcome.error, QStringLiteral("gone (exit status 3)"));
}

TEST(ScriptRunnerTest, ARunnerThatCannotStartSaysWhy)
{
    QTemporaryDir empty;
    const QByteArray previous = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    const ScriptOutcome outcome = ScriptRunner().run(capture::counterCaptureFolderScript());
    qputenv("PATH", previous);
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(outcome.error, QStringLiteral("could not start osascript: not found on PATH"));
}

TEST(ScriptRunnerTest, AHungHostIsStoppedAtTheTimeLimit)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(QStringLiteral("/x"));
    standIn.setDelaySeconds(120);
    const ScriptOutcome outcome = ScriptRunner(std::chrono::milliseconds(300)).run(capture::counterCaptureFolderScript());
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("did not finish within 0.3 s"))) << outcome.error.toStdString();
}

TEST(ScriptRunnerTest, RunsFromPlainThreadsAtOnce)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(QStringLiteral("/Capture/Shot 1"));
    std::vector<ScriptOutcome> outcomes(8);
    std::vector<std::thread> threads;
    const ScriptRunner runner;
    for (auto& outcome : outcomes)
        threads.emplace_back([&runner, &outcome] { outcome = runner.run(capture::counterCaptureFolderScript()); });
    for (auto& t : threads)
        t.join();
    for (const auto& outcome : outcomes)
        EXPECT_EQ(outcome.text, QStringLiteral("/Capture/Shot 1")) << outcome.error.toStdString();
    EXPECT_EQ(standIn.runs().size(), 8u);
}
