#pragma once

#include <ctime>

// Milliseconds on the monotonic clock, as the benchmark tools time their bytes.
inline double steadyMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
