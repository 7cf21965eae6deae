/*
 * Checks how the error text of a failed script run becomes a problem with a cause and a fix for
 * the user. The number in parentheses selects the wording, and hasOwnWording() tells whether there
 * is one for it.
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
    // The row with two numbers gets the wording of -600 although -1 comes first. The last row has
    // a number without its own wording, so the raw error text is quoted after a general sentence.
    const std::vector<Case> table = {
        {"execution error: Capture One got an error: not running. (-600) (exit status 1)",
         "\"Capture One\" is not running.", "Start \"Capture One\""},
        {"execution error: (-1719) (exit status 1)", "\"Capture One\" has no document open.", "Open the session"},
        {"Not authorized to send Apple events to Capture One. (-1743)",
         "Tamsel is not allowed to send Apple events to \"Capture One\".", "Automation"},
        {"syntax error: Expected class name but found identifier. (-2741)",
         "No capture application named \"Capture One\" understands the script.", "Preferences (Capture application)"},
        {"an error (-1) then (-600)", "\"Capture One\" is not running.", "Start"},
        {"odd failure (-10000)", "\"Capture One\" did not answer the script: odd failure (-10000).", "session"},
    };
    for (const Case& c : table) {
        const capture::Problem problem = capture::problemOf("Capture One", failed(c.error));
        EXPECT_EQ(problem.what, c.what) << c.error.toStdString();
        EXPECT_TRUE(problem.fix.contains(c.fixHolds)) << problem.fix.toStdString();
        // The -10000 row is the only one expected to be false here.
        EXPECT_EQ(capture::hasOwnWording(failed(c.error)), !c.error.contains("-10000")) << c.error.toStdString();
    }
    EXPECT_TRUE(capture::hasOwnWording(ScriptOutcome{}));
}
