/*
 * Checks ScriptRunner with real child processes: how the script is fed in, how output and exit
 * status become a ScriptOutcome, and how a run is bounded in time and size. Some tests use
 * CaptureStandIn as the host, others a small shell script installed by FakeOsascript. Both take
 * over the process-wide program while they live, so the order in which they are created decides
 * which one a plain runner starts. The last test covers the asynchronous run, which needs a
 * turning event loop.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "core/Log.h"
#include "support/CaptureStandIn.h"
#include "support/Processes.h"
#include "support/WaitFor.h"

using testing_support::CaptureStandIn;

namespace {
// A shell script as the runners' program for the test's lifetime.
class FakeOsascript {
public:
    explicit FakeOsascript(const QByteArray& body)
    {
        const QString path = dir_.filePath(QStringLiteral("osascript"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body);
        // Closed before anyone runs it, because Linux refuses to execute a file that is still open
        // for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // setProgram() hands back the program it replaces. The destructor puts that one back, so
        // nested fakes must end in reverse order, as local variables do.
        previous_ = ScriptRunner::setProgram(path);
    }
    // Runs before the members are destroyed, so the program is restored while the directory
    // holding the script still exists.
    ~FakeOsascript() { ScriptRunner::setProgram(previous_); }
    QString path() const { return dir_.filePath(QStringLiteral("osascript")); }

private:
    QTemporaryDir dir_;
    QString previous_;
};
}  // namespace

TEST(ScriptRunnerTest, ResultIsStandardOutputWithoutItsFinalLineBreak)
{
    CaptureStandIn standIn;
    // The two spaces at the end are part of the folder name. They would be lost if the runner
    // trimmed white space instead of removing one line break.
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
    // No output and an empty line are different answers: the first gives no text, the second a
    // text of length zero. For printf's "a\n\n" one line break goes and "a\n" stays. On failure
    // the exit status is added to what stderr said, or stands alone if it said nothing.
    const std::vector<Case> cases = {
        {"empty output: a result without text", "cat >/dev/null\n", ScriptOutcome::Kind::result, std::nullopt, {}},
        {"a lone line break: an empty text", "cat >/dev/null; echo\n", ScriptOutcome::Kind::result, QString(), {}},
        {"only the last line break goes",
         "cat >/dev/null; printf 'a\\n\\n'\n",
         ScriptOutcome::Kind::result,
         QStringLiteral("a\n"),
         {}},
        {"stderr and status", "cat >/dev/null; echo '0:5: execution error: nope (-1728)' >&2; exit 1\n",
         ScriptOutcome::Kind::error, std::nullopt,
         QStringLiteral("0:5: execution error: nope (-1728) (exit status 1)")},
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
    // The lines add up to about 629,000 bytes, far more than a pipe usually holds but still below
    // kOutputLimit, so nothing is cut. The é also checks that the text is encoded and decoded
    // alike.
    QString script;
    for (int i = 0; i < 40000; ++i)
        script += QStringLiteral("line %1 \"é\"\n").arg(i);
    const ScriptOutcome outcome = ScriptRunner().run(script);
    ASSERT_EQ(outcome.kind, ScriptOutcome::Kind::result);
    // The script ends with a line break, which the runner removes from the echoed output.
    EXPECT_EQ(outcome.text, script.chopped(1));
}

TEST(ScriptRunnerTest, AHostThatStopsReadingEarlyIsAnErrorNotASignal)
{
    FakeOsascript fake("exec 0<&-; echo gone >&2; exit 3\n");
    // Two MiB do not fit into the pipe, so the runner is still writing when the script closes its
    // input. Such a write raises SIGPIPE, which by default would end the whole test process.
    const ScriptOutcome outcome = ScriptRunner().run(QString(2 * 1024 * 1024, QLatin1Char('x')));
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(outcome.error, QStringLiteral("gone (exit status 3)"));
}

TEST(ScriptRunnerTest, ARunnerThatCannotStartSaysWhy)
{
    QTemporaryDir empty;
    const QByteArray previous = qgetenv("PATH");
    // PATH belongs to the whole process. The checks below are EXPECTs, which do not leave the
    // test, so the line that restores it is reached even when one fails.
    qputenv("PATH", empty.path().toUtf8());
    const struct {
        QString program;
        QString error;
    } cases[] = {
        // A bare name is looked up on PATH (Linux's platform program).
        {QStringLiteral("osascript"), QStringLiteral("could not start osascript: not found on PATH")},
        // A path is started as it is, PATH or not (macOS's /usr/bin/osascript).
        {empty.filePath(QStringLiteral("bin/osascript")),
         QStringLiteral("could not start osascript: ") + QString::fromLocal8Bit(std::strerror(ENOENT))},
    };
    for (const auto& c : cases) {
        const ScriptOutcome outcome =
            ScriptRunner(ScriptRunner::kDefaultTimeLimit, c.program).run(capture::counterCaptureFolderScript());
        EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error) << c.program.toStdString();
        EXPECT_EQ(outcome.error, c.error);
    }
    qputenv("PATH", previous);
}

// The program is the runner's own, else the process's, at the moment of the
// run; the platform's starts no PATH search where it is a path (macOS).
TEST(ScriptRunnerTest, TheProgramIsTheRunnersOwnElseTheProcesss)
{
#ifdef Q_OS_MACOS
    EXPECT_EQ(ScriptRunner::platformProgram(), QStringLiteral("/usr/bin/osascript"));
#else
    EXPECT_EQ(ScriptRunner::platformProgram(), QStringLiteral("osascript"));
#endif
    const ScriptRunner processWide;
    FakeOsascript fake("cat >/dev/null; echo fake\n");
    const ScriptRunner own(ScriptRunner::kDefaultTimeLimit, fake.path());
    CaptureStandIn standIn;  // the process's program from here on
    standIn.setCaptureFolder(QStringLiteral("/Capture/Look 04"));
    EXPECT_EQ(ScriptRunner::program(), standIn.program());
    EXPECT_EQ(processWide.run(capture::counterCaptureFolderScript()).text, QStringLiteral("/Capture/Look 04"));
    EXPECT_EQ(own.run(capture::counterCaptureFolderScript()).text, QStringLiteral("fake"));
}

TEST(ScriptRunnerTest, AHungHostIsStoppedAtTheTimeLimit)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(QStringLiteral("/x"));
    // Far longer than the limit of 300 ms, so the run can end early only by being stopped. The
    // limit appears in the error as 0.3 s.
    standIn.setDelaySeconds(120);
    const ScriptOutcome outcome =
        ScriptRunner(std::chrono::milliseconds(300)).run(capture::counterCaptureFolderScript());
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("did not finish within 0.3 s"))) << outcome.error.toStdString();
}

TEST(ScriptRunnerTest, RunsFromPlainThreadsAtOnce)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(QStringLiteral("/Capture/Shot 1"));
    // Sized before the threads start: each thread writes to its own element, and the vector never
    // grows, so the references stay valid.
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

// A child that the script started ends with it when the run is stopped.
TEST(ScriptRunnerTest, AStoppedRunTakesTheScriptsChildrenWithIt)
{
    QTemporaryDir dir;
    const QByteArray pidFile = QFile::encodeName(dir.filePath("child.pid"));
    // The shell starts sleep in the background, writes its process ID to the file, and waits, so
    // both are alive when the limit is reached. The limit of 500 ms must leave the shell time to
    // write the file.
    FakeOsascript hung("sleep 300 &\necho $! > '" + pidFile + "'\nwait\n");
    const ScriptOutcome outcome = ScriptRunner(std::chrono::milliseconds(500)).run(QStringLiteral("anything"));
    EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
    QFile file(dir.filePath("child.pid"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t child = file.readAll().trimmed().toInt();
    // toInt() gives 0 for a text that is no number, so this stops the test if the child's ID was
    // never written.
    ASSERT_GT(child, 0);
    // Gone, or a zombie about to be reaped by init: either way not running.
    EXPECT_TRUE(testing_support::waitFor([&] { return !testing_support::processRunning(child); }));
}

// An answer past the bound is cut there, with one line that says so.
TEST(ScriptRunnerTest, AnEndlessAnswerIsCutAtTheBound)
{
    // About eleven times the bound of 1048576 bytes, so the cut has to happen while output is
    // still coming.
    FakeOsascript flood("head -c 12000000 /dev/zero | tr '\\0' 'x'\n");
    tamsel::LogCapture log;
    const ScriptOutcome outcome = ScriptRunner().run(QStringLiteral("anything"));
    // A cut answer still counts as a result with text, not as an error; only the log tells of the
    // cut.
    ASSERT_TRUE(outcome.hasText()) << outcome.error.toStdString();
    // The output is plain ASCII, so its length in characters equals the bound in bytes.
    EXPECT_EQ(outcome.text->size(), qsizetype(ScriptRunner::kOutputLimit));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "The capture application's answer was longer than 1048576 bytes and was cut there");
}

// The asynchronous run leaves the calling thread free while the script runs.
TEST(ScriptRunnerTest, AnAsynchronousRunLetsTheEventLoopGoOn)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(QStringLiteral("/Capture/Shot 2"));
    standIn.setDelaySeconds(0.5);
    const ScriptRunner runner;
    std::optional<ScriptOutcome> outcome;
    int timerFirings = 0;
    // Also the context object of the connection below. It is declared after the variables that the
    // callbacks write to, so it is destroyed before them.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++timerFirings; });
    ticker.start(10);
    QCoro::connect(runner.runAsync(capture::counterCaptureFolderScript()), &ticker,
                   [&](const ScriptOutcome& result) { outcome = result; });
    EXPECT_FALSE(outcome) << "the run has not ended inside the call";
    ASSERT_TRUE(testing_support::waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->text, QStringLiteral("/Capture/Shot 2"));
    // The script takes half a second and the timer is due each 10 ms, so a blocked loop would show
    // as one firing at most.
    EXPECT_GT(timerFirings, 1) << "the loop kept running during the script";
}
