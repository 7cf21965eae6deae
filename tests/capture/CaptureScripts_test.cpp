#include <gtest/gtest.h>

#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "support/CaptureStandIn.h"

using testing_support::CaptureStandIn;

TEST(CaptureScriptsTest, TextsAreExact)
{
    // Whitespace counts here: this text is indented by four spaces, while the counter's text below
    // has no indent and a fixed application name.
    EXPECT_EQ(capture::captureFolderScript(QStringLiteral("Capture One 20")),
              QStringLiteral("    tell front document of application \"Capture One 20\"\n"
                             "    set currentCaptureDir to captures\n"
                             "    set capDir to POSIX path of currentCaptureDir\n"
                             "    end tell"));
    EXPECT_EQ(capture::counterCaptureFolderScript(),
              QStringLiteral("tell front document of application \"Capture One 11\"\n"
                             "set currentCaptureDir to captures\n"
                             "set capDir to POSIX path of currentCaptureDir\n"
                             "end tell"));
    EXPECT_EQ(capture::keywordScript(QStringLiteral("C1"), QStringLiteral("Shot 4"), QStringLiteral("red")),
              QStringLiteral("tell front document of application \"C1\"\n"
                             "repeat with theVariant in variants of collection \"Shot 4\"\n"
                             "if (name of every keyword of theVariant) does not contain \"red\" then\n"
                             "tell theVariant to make keyword with properties {name:\"red\"}\n"
                             "end if\n"
                             "end repeat\n"
                             "end tell"));
    EXPECT_EQ(capture::descriptionScript(QStringLiteral("C1"), QStringLiteral("Shot 4"), QStringLiteral("A hat")),
              QStringLiteral("tell front document of application \"C1\"\n"
                             "repeat with theVariant in variants of collection \"Shot 4\"\n"
                             "tell theVariant to set content description to \"A hat\"\n"
                             "end repeat\n"
                             "end tell"));
    // The path holds both characters that need escaping: each quote becomes \" and the single
    // backslash becomes two. Unescaped, the quote before 9 would end the AppleScript string early.
    EXPECT_EQ(capture::setCapturesScript(QStringLiteral("C1"), QStringLiteral("/Shoot/Look \"9\" \\ end")),
              QStringLiteral("tell front document of application \"C1\"\n"
                             "set captures to (POSIX file \"/Shoot/Look \\\"9\\\" \\\\ end\" as alias)\n"
                             "end tell"));
}

TEST(CaptureScriptsTest, OnlyBackslashAndQuoteAreEscaped)
{
    // The line break, tab and apostrophe pass through unchanged. The final \\n in the input is a
    // backslash followed by the letter n, not a line break, so only its backslash is doubled.
    EXPECT_EQ(capture::appleScriptText(QStringLiteral("a\\b\"c\nd\te'f\\n")),
              QStringLiteral("a\\\\b\\\"c\nd\te'f\\\\n"));
    EXPECT_EQ(capture::appleScriptText(QString()), QString());
}

// The stand-in parses the texts as AppleScript would, so what it stores is
// what the capture application would have been given.
TEST(CaptureScriptsTest, AwkwardValuesReachTheCaptureApplicationIntact)
{
    // The value ending in a backslash matters most: left unescaped, it would swallow the closing
    // quote of the script's string. The one with a literal \n and \t must not come back as a line
    // break and a tab.
    const std::vector<QString> values = {
        QStringLiteral("plain"),
        QStringLiteral("say \"cheese\""),
        QStringLiteral("C:\\shots\\"),
        QStringLiteral("\\\""),
        QStringLiteral("two\nlines\r\nand a\ttab"),
        QStringLiteral("not an escape: \\n \\t \\\\"),
        QStringLiteral("ünïcødé – “quotes” 写真"),
        QString(),
    };
    // The application name is awkward too, so the tell line is put to the same test as the values.
    const QString app = QStringLiteral("Capture \"One\" \\ 23");
    const ScriptRunner runner;
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        CaptureStandIn standIn;
        standIn.setState({{"documentOpen", true}, {"applications", {app.toStdString()}}, {"collections", {}}});
        // The prefix keeps the collection name from being empty when the value is, and puts the
        // awkward text into the collection name as well.
        const QString collection = QStringLiteral("Shot ") + value;
        standIn.addCollection(collection, 2);

        const ScriptOutcome keyword = runner.run(capture::keywordScript(app, collection, value));
        const ScriptOutcome description = runner.run(capture::descriptionScript(app, collection, value));
        ASSERT_EQ(keyword.kind, ScriptOutcome::Kind::result) << keyword.error.toStdString();
        ASSERT_EQ(description.kind, ScriptOutcome::Kind::result) << description.error.toStdString();
        for (int variant : {0, 1}) {
            // Comparing the whole list shows that the keyword was added once and that nothing else
            // was added, for instance by a value split at its line break.
            EXPECT_EQ(standIn.keywords(collection, variant), std::vector<QString>{value});
            EXPECT_EQ(standIn.contentDescription(collection, variant), value);
        }
    }
}

TEST(CaptureScriptsTest, CaptureFolderQuestionAddressesTheGivenApplication)
{
    CaptureStandIn standIn;
    standIn.setState({{"documentOpen", true},
                      {"captureFolder", "/Capture/Shot \"9\"/"},
                      {"applications", {"Capture One 20 \"Pro\""}}});
    const ScriptRunner runner;
    const ScriptOutcome sync = runner.run(capture::captureFolderScript(QStringLiteral("Capture One 20 \"Pro\"")));
    // The folder comes back with its quotes and its trailing slash, just as it was set.
    EXPECT_EQ(sync.text, QStringLiteral("/Capture/Shot \"9\"/"));
    // The counter's question addresses "Capture One 11", which this host lacks.
    const ScriptOutcome counter = runner.run(capture::counterCaptureFolderScript());
    // An application that the host doesn't list must give an error, not an empty answer that could
    // pass for a folder.
    EXPECT_EQ(counter.kind, ScriptOutcome::Kind::error);
    EXPECT_TRUE(counter.error.contains(QStringLiteral("(-1728)")));
}
