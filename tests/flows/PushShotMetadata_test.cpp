#include <gtest/gtest.h>

#include "capture/CaptureScripts.h"
#include "capture/ScriptRunner.h"
#include "core/Log.h"
#include "flows/MetadataPush.h"
#include "flows/ProcessValues.h"
#include "flows/Services.h"
#include "support/Await.h"
#include "support/CaptureStandIn.h"
#include "support/TestSettings.h"

using testing_support::CaptureStandIn;

namespace {
class PushShotMetadataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::resetSettings();
        process::captureAppName = QStringLiteral("Capture One 20");
        shot.keywordText = QStringLiteral("red \"hat\"");
        shot.descriptionText = QStringLiteral("A hat\nwith a \\ brim");
        services.scripts = &runner;
    }

    // As after a sync was started (and maybe stopped).
    void startAndStopSync() { metadata.syncStarted(); }

    ShotRecord shot;
    ScriptRunner runner;
    // Members are built in this order before SetUp runs, so metadata is handed services first and
    // services.scripts is filled in afterwards. The runner is declared ahead of both and therefore
    // outlives them.
    Services services;
    MetadataPush metadata{services};
};
}  // namespace

TEST_F(PushShotMetadataTest, WithoutASyncTimerNothingRunsOrIsLogged)
{
    // The collection exists and the shot has both texts, so a push that did start would leave runs
    // and log lines behind.
    CaptureStandIn standIn;
    standIn.addCollection("Shot 1");
    tamsel::LogCapture log;
    testing_support::await(metadata.push("Shot 1", shot));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(standIn.runs().empty());
}

TEST_F(PushShotMetadataTest, KeywordThenDescriptionWithTheCurrentValues)
{
    CaptureStandIn standIn;
    // Quotes and a backslash in the name, like the line break and backslash in the description,
    // have to survive being written into script text.
    const QString collection = QStringLiteral("Shot \"1\" \\ b");
    standIn.addCollection(collection, 2);
    startAndStopSync();
    tamsel::LogCapture log;
    testing_support::await(metadata.push(collection, shot));

    const auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["script"], capture::keywordScript("Capture One 20", collection, "red \"hat\"").toStdString());
    EXPECT_EQ(runs[1]["script"],
              capture::descriptionScript("Capture One 20", collection, "A hat\nwith a \\ brim").toStdString());
    // The collection was added with two variants, and the same two runs must have written both of
    // them.
    for (int variant : {0, 1}) {
        EXPECT_EQ(standIn.keywords(collection, variant), std::vector<QString>{"red \"hat\""});
        EXPECT_EQ(standIn.contentDescription(collection, variant), "A hat\nwith a \\ brim");
    }
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "Synching metadata");
    EXPECT_EQ(log.lines().size(), 3u);  // and one line for each script's result
}

// A keyword the variant holds (AppleScript compares text ignoring case) is
// not made again; another one is added beside it, and empty texts still run.
TEST_F(PushShotMetadataTest, RepeatedPushesAddOnlyAKeywordTheVariantLacks)
{
    CaptureStandIn standIn;
    standIn.addCollection("Shot 2");
    startAndStopSync();
    // Each row gives the keyword pushed and everything the variant holds afterwards. "Red "Hat""
    // differs from the held keyword only in case, so nothing is added; "red" is merely a part of
    // it, so it is added; the empty text is added once and then counts as held.
    const struct {
        QString keyword;
        std::vector<QString> held;
    } pushes[] = {
        {"red \"hat\"", {"red \"hat\""}}, {"red \"hat\"", {"red \"hat\""}}, {"Red \"Hat\"", {"red \"hat\""}},
        {"red", {"red \"hat\"", "red"}},  {"", {"red \"hat\"", "red", ""}}, {"", {"red \"hat\"", "red", ""}},
    };
    for (const auto& push : pushes) {
        shot.keywordText = push.keyword;
        testing_support::await(metadata.push("Shot 2", shot));
        EXPECT_EQ(standIn.keywords("Shot 2"), push.held) << push.keyword.toStdString();
    }
    // The six pushes above left a description in place, so an empty result shows that it was
    // overwritten and not skipped.
    shot.descriptionText.clear();
    testing_support::await(metadata.push("Shot 2", shot));
    EXPECT_EQ(standIn.contentDescription("Shot 2"), "");
    // Six pushes from the table and this one make 7, at two scripts each: 14 runs, even where no
    // keyword was added.
    EXPECT_EQ(standIn.runs().size(), 14u);
}

TEST_F(PushShotMetadataTest, ErrorsAreLoggedAndTheSecondScriptStillRuns)
{
    CaptureStandIn standIn;  // no collection "Shot 9"
    startAndStopSync();
    tamsel::LogCapture log;
    testing_support::await(metadata.push("Shot 9", shot));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Synching metadata");
    for (int i : {1, 2}) {
        EXPECT_TRUE(lines[i].starts_with("error: ")) << lines[i];
        EXPECT_NE(lines[i].find("(-1728)"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(standIn.runs().size(), 2u);
}
