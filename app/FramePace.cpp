// Deadline arithmetic of the frame pace.
#include "app/FramePace.h"

FramePace::FramePace(int framesPerSecond) {
    if (framesPerSecond <= 0) return;
    if (framesPerSecond > MaxPacedFramesPerSecond) framesPerSecond = MaxPacedFramesPerSecond;
    // In nanoseconds, so that 60 frames per second are 16,666,666 ns, not a rounded 16 ms.
    period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(1000000000LL / framesPerSecond));
}

bool FramePace::Due(Clock::time_point now) const {
    return !Paced() || !started_ || now >= next_;
}

std::uint32_t FramePace::MillisecondsToNext(Clock::time_point now) const {
    if (Due(now)) return 0;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(next_ - now).count();
    return static_cast<std::uint32_t>((left + 999) / 1000);
}

void FramePace::FrameStarted(Clock::time_point now) {
    if (!Paced()) return;
    Clock::time_point deadline = started_ ? next_ : now;
    started_ = true;
    next_ = deadline + period_;
    if (next_ <= now) next_ = now + period_;
}
