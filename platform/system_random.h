#pragma once

#include <cstdint>

namespace kestrune {

// 32 bits from the system's random source (getrandom). Does not wait for the kernel's pool to
// fill at early boot: then, or where getrandom is missing, the bits come from the clock and the
// process id, which still differ between runs.
[[nodiscard]] std::uint32_t SystemRandomWord();

// Starts the process-wide mask generator at a random state, so that this process's blocks do not
// repeat another run's. Call once, before the first encryption.
void StartMaskGeneratorAtRandom();

}  // namespace kestrune
