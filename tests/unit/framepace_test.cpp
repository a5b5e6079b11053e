// The main loop's frame pace: deadlines one period apart that a late frame does not push
// back, a fresh start after a long stall, waits rounded so they never end before the
// deadline, and no pace at all for MAXFPS 0 or less.
#include "app/FramePace.h"

#include <gtest/gtest.h>

namespace {

using Clock = FramePace::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(FramePace, DeadlinesStayOnePeriodApart) {
    FramePace pace(60);
    ASSERT_TRUE(pace.Paced());
    const auto period = pace.Period();
    EXPECT_EQ(period, nanoseconds(16666666));
    const Clock::time_point t0{};
    EXPECT_TRUE(pace.Due(t0));  // the first frame goes at once
    pace.FrameStarted(t0);
    EXPECT_FALSE(pace.Due(t0 + milliseconds(16)));
    EXPECT_EQ(pace.MillisecondsToNext(t0 + milliseconds(10)), 7u);  // 6.67 ms, rounded up
    EXPECT_EQ(pace.MillisecondsToNext(t0 + period - microseconds(1)), 1u);
    EXPECT_TRUE(pace.Due(t0 + period));
    EXPECT_EQ(pace.MillisecondsToNext(t0 + period), 0u);

    // Frames that start 5 ms late keep the deadlines where they were: no drift.
    for (int k = 1; k <= 600; ++k) pace.FrameStarted(t0 + k * period + milliseconds(5));
    EXPECT_FALSE(pace.Due(t0 + 601 * period - microseconds(1)));
    EXPECT_TRUE(pace.Due(t0 + 601 * period));

    // A stall of several periods: the next frame comes one period after the late one, not
    // at once again to catch up.
    const Clock::time_point late = t0 + 605 * period + milliseconds(3);
    pace.FrameStarted(late);
    EXPECT_FALSE(pace.Due(late + period - microseconds(1)));
    EXPECT_TRUE(pace.Due(late + period));
}

TEST(FramePace, ZeroOrLessIsNoPaceAndTheTopIsAThousand) {
    for (int fps : {0, -1, -60}) {
        FramePace pace(fps);
        EXPECT_FALSE(pace.Paced()) << fps;
        pace.FrameStarted(Clock::time_point{});
        EXPECT_TRUE(pace.Due(Clock::time_point{})) << fps;
        EXPECT_EQ(pace.MillisecondsToNext(Clock::time_point{}), 0u) << fps;
    }
    EXPECT_EQ(FramePace(1).Period(), milliseconds(1000));
    EXPECT_EQ(FramePace(1000).Period(), milliseconds(1));
    EXPECT_EQ(FramePace(250000).Period(), milliseconds(1));
}

}  // namespace
