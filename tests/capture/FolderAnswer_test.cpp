/*
 * Checks which script results folderAnswer() accepts as a folder path and which it turns into an
 * error with a reason. Results that carry a text are tested against length, control characters and
 * the leading slash; outcomes without a text pass through as they came.
 */
#include <gtest/gtest.h>

#include "capture/FolderAnswer.h"
#include "capture/ScriptRunner.h"

TEST(FolderAnswerTest, OnlyATextThatCanBeAFolderPathStaysAnAnswer)
{
    struct Case {
        const char* name;
        QString text;
        const char* error;  // nullptr: taken as the path it is
    };
    // One slash and 1023 letters make 1024 bytes, the most that is accepted. One more letter is
    // refused.
    const QString longest = "/" + QString(1023, QLatin1Char('a'));
    // The limit counts UTF-8 bytes: a slash and 600 times é are 601 characters but 1 + 2 * 600 =
    // 1201 bytes. The NUL is added as a QChar because a C string would end at it.
    const std::vector<Case> cases = {
        {"a path", "/Volumes/Shoot/Capture/Look 07/", nullptr},
        {"a decomposed name", QString::fromUtf8("/Capture/Re\xcc\x81sume\xcc\x81"), nullptr},
        {"as long as a path can be", longest, nullptr},
        {"nothing named", "", nullptr},
        {"one byte longer", longest + "a", "the answer is no folder path: more than 1024 bytes"},
        {"longer in UTF-8 than in characters", "/" + QString(600, QChar(0xe9)),
         "the answer is no folder path: more than 1024 bytes"},
        {"a megabyte", "/" + QString(1 << 20, QLatin1Char('a')), "the answer is no folder path: more than 1024 bytes"},
        {"a line break", "/Capture/Look 07\n/Capture/Look 08",
         "the answer is no folder path: it holds a line break or another control character"},
        {"a carriage return", "/Capture/Look 07\r",
         "the answer is no folder path: it holds a line break or another control character"},
        {"a NUL", QStringLiteral("/Capture/Look") + QChar(0) + "07",
         "the answer is no folder path: it holds a line break or another control character"},
        {"relative", "Capture/Look 07", "the answer is no folder path: it does not start with \"/\""},
        {"a home path", "~/Capture", "the answer is no folder path: it does not start with \"/\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptOutcome outcome = capture::folderAnswer(ScriptOutcome::withResult(c.text));
        if (!c.error) {
            ASSERT_TRUE(outcome.hasText());
            EXPECT_EQ(*outcome.text, c.text);
            continue;
        }
        EXPECT_EQ(outcome.kind, ScriptOutcome::Kind::error);
        // A refused text is removed from the outcome, so a caller that looks only at the text
        // cannot take it for a folder.
        EXPECT_FALSE(outcome.text.has_value());
        EXPECT_EQ(outcome.error, c.error);
        // The script itself did finish; only its answer was refused. The cut-short run in the next
        // test keeps the flag set.
        EXPECT_FALSE(outcome.unfinished);
    }
}

TEST(FolderAnswerTest, FailuresAndRunsWithoutTextPassUnchanged)
{
    const ScriptOutcome error = capture::folderAnswer(ScriptOutcome::cutShort("did not finish within 3 s"));
    EXPECT_EQ(error.kind, ScriptOutcome::Kind::error);
    EXPECT_EQ(error.error, "did not finish within 3 s");
    EXPECT_TRUE(error.unfinished);
    EXPECT_EQ(capture::folderAnswer(ScriptOutcome::withResult(std::nullopt)).kind, ScriptOutcome::Kind::result);
    EXPECT_EQ(capture::folderAnswer(ScriptOutcome{}).kind, ScriptOutcome::Kind::nothing);
}
