/*
 * Fills buffers from getrandom without blocking. When that call does not return every requested
 * byte, the bytes come instead from a monotonic clock reading, a process-wide call counter and the
 * process id, scrambled one byte at a time. SystemRandomWord draws four such bytes and joins them
 * into a little-endian word.
 */
#include "platform/system_random.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace kestrune {

void SystemRandomBytes(std::span<std::uint8_t> bytes) {
    // A short count or a failure both count as no entropy, and any bytes already filled are
    // overwritten below.
    if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) ==
        static_cast<ssize_t>(bytes.size())) {
        return;
    }
    // No entropy yet (early boot): the bytes only have to differ from the last call's and from
    // another run's.
    static std::atomic<std::uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(now.tv_nsec);
    std::uint64_t mixed =
        (counter++ + nanoseconds) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(getpid());
    for (auto& byte : bytes) {
        // Each step rescrambles the whole state and keeps only its top byte, so n bytes take n
        // steps.
        mixed = (mixed ^ mixed >> 31) * 0xBF58476D1CE4E5B9u + 1;
        byte = static_cast<std::uint8_t>(mixed >> 56);
    }
}

std::uint32_t SystemRandomWord() {
    std::array<std::uint8_t, 4> bytes{};
    SystemRandomBytes(bytes);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace kestrune
