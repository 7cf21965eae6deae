/*
 * Feeds a table of raw script error texts through the problem wording and checks the sentence
 * shown, a fragment of the suggested fix, and whether the error counts as having its own wording.
 * Each row travels as a failed script outcome together with the application name, which has to
 * reappear in quotes in the message.
 */
#include <gtest/gtest.h>

#include "capture/CaptureProblem.h"
#include "capture/ScriptRunner.h"

namespace {
ScriptOutcome failed(const QString& error)
{
    ScriptOutcome outcome;
    outcome.kind = ScriptOutcome::Kind::error;
    outcome.error = error;
    return outcome;
}
}  // namespace

TEST(CaptureProblem, KnownErrorNumbersHaveTheirOwnWordingAndFix)
{
    struct Case {
        QString error;
        QString what;
        QString fixHolds;
    };
    // The row with two numbers, "an error (-1) then (-600)", must be worded as -600, so the first
    // number in brackets doesn't decide. A trailing "(exit status 1)" must not be taken for the
    // number either.
    const std::vector<Case> table = {
        {"execution error: Capture One got an error: not running. (-600) (exit status 1)",
         "\"Capture One\" is not running.", "Start \"Capture One\""},
        {"execution error: (-1719) (exit status 1)", "\"Capture One\" has no document open.", "Open the session"},
        {"Not authorized to send Apple events to Capture One. (-1743)",
         "Tamsel is not allowed to send Apple events to \"Capture One\".", "Automation"},
        {"syntax error: Expected class name but found identifier. (-2741)",
         "No capture application named \"Capture One\" understands the script.", "Preferences (Capture application)"},
        {"an error (-1) then (-600)", "\"Capture One\" is not running.", "Start"},
        {"odd failure (-10000)", "\"Capture One\" refused the script (error -10000).", "session"},
        {"52:132: execution error: Capture One got an error: Can’t set captures of document 1 to alias \"x\". "
         "(-10006) (exit status 1)",
         "\"Capture One\" refused the script (error -10006: it would not take the value).", "shows no dialog"},
        {"the answer is no folder path: it does not start with \"/\"",
         "\"Capture One\" did not answer the script: the answer is no folder path: it does not start with \"/\".",
         "session"},
    };
    for (const Case& c : table) {
        const capture::Problem problem = capture::problemOf("Capture One", failed(c.error));
        EXPECT_EQ(problem.what, c.what) << c.error.toStdString();
        EXPECT_TRUE(problem.fix.contains(c.fixHolds)) << problem.fix.toStdString();
        // The expected flag is derived from the text: "-1000" matches both -10000 and -10006, and
        // "answer" matches the last row. Those three must report no wording of their own, the five
        // rows before them must. A new row with either substring falls under the same rule.
        EXPECT_EQ(capture::hasOwnWording(failed(c.error)), !c.error.contains("-1000") && !c.error.contains("answer"))
            << c.error.toStdString();
    }
    EXPECT_TRUE(capture::hasOwnWording(ScriptOutcome{}));
}
