#include "platform/uptime.h"

#include <time.h>

namespace kestrune {

std::uint32_t UptimeMilliseconds() {
    timespec now{};
    // CLOCK_BOOTTIME keeps counting through suspend, like the uptime counter blocks were made with.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
    const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(milliseconds);  // the counter wraps at 2^32
}

}  // namespace kestrune
