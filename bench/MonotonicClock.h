// The clock the benchmark's observers share with the stand-in's latency figures: CLOCK_MONOTONIC
// in nanoseconds, so that times taken in different processes can be set against each other.
#pragma once

#include <cstdint>

#include <time.h>

inline std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
