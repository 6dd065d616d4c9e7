#include "command/transfer_rate.h"

#include <cmath>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// The rate is measured over this much of the recent past...
constexpr auto kWindow = 5s;
// ...and not before the samples span at least this much.
constexpr auto kShortestSpan = 1s;
// Ten years, in seconds.
constexpr double kLongestEstimate = 10.0 * 365 * 24 * 3600;

}  // namespace

void TransferRate::start(Clock::time_point now) {
    m_samples.clear();
    m_samples.push_back({now, 0});
}

void TransferRate::sample(Clock::time_point now, std::uint64_t doneBytes) {
    m_samples.push_back({now, doneBytes});
    // Keep one sample at or beyond the window's start, so that the span covers the whole window.
    while (m_samples.size() > 2 && now - m_samples[1].time >= kWindow) {
        m_samples.pop_front();
    }
}

std::optional<double> TransferRate::bytesPerSecond() const {
    if (m_samples.size() < 2) {
        return std::nullopt;
    }
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const std::chrono::duration<double> span = last.time - first.time;
    if (span < kShortestSpan) {
        return std::nullopt;
    }
    return static_cast<double>(last.doneBytes - first.doneBytes) / span.count();
}

std::optional<std::chrono::seconds> TransferRate::timeLeft(std::uint64_t remainingBytes) const {
    const auto rate = bytesPerSecond();
    if (!rate || *rate <= 0.0) {
        return std::nullopt;
    }
    const double seconds = std::ceil(static_cast<double>(remainingBytes) / *rate);
    // A trickle would give decades (and overflow the count); that is no estimate either.
    if (seconds > kLongestEstimate) {
        return std::nullopt;
    }
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

}  // namespace kestrune
