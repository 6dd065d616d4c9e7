#pragma once

// Estimates how fast a transfer goes and how long it still takes, from the bytes done at the
// moments they were reported. The rate is taken over the last few seconds, so that it follows a
// change of pace (a file that leaves the page cache, a slower disk) instead of the whole run's
// average, and only once a second or more has been seen: the first chunks, read from the cache,
// say little about the rest.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace kestrune {

class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    // Forgets everything seen before: the transfer starts now with nothing done.
    void start(Clock::time_point now);
    // doneBytes were done by now (never fewer than reported before).
    void sample(Clock::time_point now, std::uint64_t doneBytes);

    // Bytes per second, once the samples span long enough to tell.
    [[nodiscard]] std::optional<double> bytesPerSecond() const;
    // The time the remaining bytes take at that rate, rounded up to whole seconds; nothing when
    // the rate is unknown or zero.
    [[nodiscard]] std::optional<std::chrono::seconds> timeLeft(std::uint64_t remainingBytes) const;

private:
    struct Sample {
        Clock::time_point time;
        std::uint64_t doneBytes = 0;
    };
    std::deque<Sample> m_samples;
};

}  // namespace kestrune
