// Reading every page of a shoot's shot records, and the bounds of that read.
#include "backoffice/ShotRecordPages.h"

#include <gtest/gtest.h>

#include "support/Await.h"
#include "support/ControllerHarness.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;

namespace {

// Makes count records numbered from from upwards: shots(0, 3) gives r0, r1 and r2, named "Look 0"
// to "Look 2".
nlohmann::json shots(int from, int count)
{
    nlohmann::json records = nlohmann::json::array();
    for (int i = from; i < from + count; ++i)
        records.push_back({{"id", "r" + std::to_string(i)}, {"field_162", "Look " + std::to_string(i)}});
    return records;
}

class ShotRecordPagesTest : public ::testing::Test {
protected:
    // The reads below pass the token "t" without logging in first, so the server must not insist
    // on a token it issued.
    void SetUp() override { h.server.setRequireToken(false); }

    // Blocks until the whole read has ended, so a test can look at the result and the server's
    // request count straight away.
    backoffice::ShotRecordPages read(backoffice::PageLimits limits = {})
    {
        return testing_support::await(backoffice::readShotRecordPages(
            *h.backOffice, ControllerHarness::kAppOther, QStringLiteral("t"), QStringLiteral("shoot-1"), limits));
    }
    // Sets the reply for one page number; a second call for the same page replaces the first.
    void cannedPage(size_t page, const nlohmann::json& body)
    {
        h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords,
                                {.status = 200, .body = body.dump(), .page = page});
    }

    ControllerHarness h;
};

TEST_F(ShotRecordPagesTest, ThePageCountIsAWholeNumberOfAtLeastOne)
{
    // Digits in a string and a float without a fraction are accepted as whole numbers; 0,
    // negatives, fractions, words, null and arrays give no count.
    const struct {
        nlohmann::json value;
        std::optional<int> pages;
    } cases[] = {
        {3, 3},
        {"3", 3},
        {3.0, 3},
        {1, 1},
        {0, std::nullopt},
        {-2, std::nullopt},
        {2.5, std::nullopt},
        {"three", std::nullopt},
        {nullptr, std::nullopt},
        {nlohmann::json::array({3}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backoffice::totalPagesOf(BackOfficeReply::success({{"total_pages", c.value}, {"records", {}}})),
                  c.pages)
            << c.value.dump();
}

TEST_F(ShotRecordPagesTest, AShootBeyondTheLimitIsRefusedAtItsFirstPage)
{
    // 101 is one past the default limit of 100. The first page already tells the total, so the
    // read is refused after a single request.
    cannedPage(1, {{"total_pages", 101}, {"records", shots(0, 1000)}});
    const backoffice::ShotRecordPages pages = read();
    EXPECT_FALSE(pages.complete());
    EXPECT_EQ(pages.failure, "the shoot has 101 pages of shot records; at most 100 are read");
    EXPECT_FALSE(pages.reply.ok()) << "no partial list is handed on";
    EXPECT_EQ(h.server.requestCount(), 1u);
}

TEST_F(ShotRecordPagesTest, WithoutAPageCountOnlyAPageThatIsNotFullIsTheWholeList)
{
    // A full page holds 1000 records, so 999 without a page count can only be the last page.
    cannedPage(1, {{"records", shots(0, 999)}});
    backoffice::ShotRecordPages pages = read();
    ASSERT_TRUE(pages.complete()) << pages.failure.toStdString();
    EXPECT_EQ(pages.reply.value->at("records").size(), 999u);

    // With exactly 1000 records there may be a further page, so the read fails rather than pass
    // off a list that may be cut short.
    cannedPage(1, {{"records", shots(0, 1000)}});
    pages = read();
    EXPECT_EQ(pages.failure, "the back office's answer does not say how many pages of shot records there are");
    EXPECT_FALSE(pages.reply.ok());
}

TEST_F(ShotRecordPagesTest, NoPageIsAskedForOnceTheReadHasTakenTooLong)
{
    using namespace std::chrono_literals;
    // 2500 records fill three pages (1000, 1000 and 500), in line with the total_pages of 3 in the
    // canned first page, so there are further pages to ask for.
    h.server.setShotRecords("shoot-1", shots(0, 2500));
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords,
                            {.status = 200,
                             .body = nlohmann::json{{"total_pages", 3}, {"records", shots(0, 2)}}.dump(),
                             .trickle = 1ms,
                             .page = 1});
    backoffice::PageLimits limits;
    // The trickled first page takes longer than this, so the time is used up before page 2 is due
    // and the request count stays at 1.
    limits.total = 1ms;
    const backoffice::ShotRecordPages pages = read(limits);
    EXPECT_TRUE(pages.failure.startsWith("the shot records did not all come within")) << pages.failure.toStdString();
    EXPECT_EQ(h.server.requestCount(), 1u);
}

}  // namespace
