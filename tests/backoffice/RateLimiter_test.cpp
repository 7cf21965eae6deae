#include "backoffice/RateLimiter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(RateLimiter, NoMoreThanCountStartsInAnyWindowAndInTheOrderAsked)
{
    // At most 3 per second; times in ms from t0 of each reservation and the
    // start it gets.
    const RateLimiter::Clock::time_point t0{};
    const struct {
        int askedAt;
        int startsAt;
    } steps[] = {
        {0, 0},       {0, 0},       {10, 10},      // three at once
        {20, 1000},                                // the fourth waits for the first to leave the window
        {30, 1000},   {40, 1010},                  // and the ones behind it keep their order
        {2500, 2500}, {2500, 2500}, {2600, 2600},  // a quiet spell frees the window
        {2700, 3500},
    };
    RateLimiter limiter(3, 1s);
    for (const auto& step : steps)
        EXPECT_EQ(limiter.reserve(t0 + std::chrono::milliseconds(step.askedAt)),
                  t0 + std::chrono::milliseconds(step.startsAt))
            << "asked at " << step.askedAt;
}

}  // namespace
