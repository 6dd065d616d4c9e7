#include "platform/random_start.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "cipher/mask_generator.h"

namespace kestrune {

std::uint32_t SystemRandomWord() {
    std::uint32_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) {
        return word;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nanoseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(now.tv_nsec);
    const auto mixed = nanoseconds * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(getpid());
    return static_cast<std::uint32_t>(mixed >> 32 ^ mixed);
}

void StartMaskGeneratorAtRandom() {
    MaskGenerator::startProcessWideAt(SystemRandomWord());
}

}  // namespace kestrune
