// The main loop's frame pace: [DISPLAY] MAXFPS frames per second at most, kept by
// deadlines one period apart, so that a late frame does not push every later one back.
// Out of range: 0 or less means no pace at all (a frame whenever no message waits), more
// than MaxPacedFramesPerSecond is taken as that.
#pragma once

#include <chrono>
#include <cstdint>

inline constexpr int MaxPacedFramesPerSecond = 1000;

class FramePace {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePace(int framesPerSecond);

    // False when every pass may draw a frame (MAXFPS 0 or less).
    bool Paced() const { return period_ != Clock::duration::zero(); }
    Clock::duration Period() const { return period_; }
    // Whether the next frame is due.
    bool Due(Clock::time_point now) const;
    // Whole milliseconds to wait from now for the next frame, rounded up so that the wait
    // does not end just before the deadline; 0 when it is due.
    std::uint32_t MillisecondsToNext(Clock::time_point now) const;
    // A frame starts now. The next is due one period after this one's deadline; a loop that
    // fell more than a period behind (a slow exchange, a window drag) starts afresh from now
    // instead of drawing the missed frames back to back.
    void FrameStarted(Clock::time_point now);

private:
    Clock::duration period_{};
    Clock::time_point next_{};
    bool started_ = false;
};
