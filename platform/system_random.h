#pragma once

// The system's random source, and the one place that says what to do without it.

#include <cstdint>
#include <span>

namespace kestrune {

// Fills bytes from the system's random source (getrandom). Does not wait for the kernel's pool
// to fill at early boot: then, or where getrandom is missing, the bytes come from the clock, a
// counter and the process id, which still differ between calls and between runs.
void SystemRandomBytes(std::span<std::uint8_t> bytes);

// 32 bits from SystemRandomBytes.
[[nodiscard]] std::uint32_t SystemRandomWord();

}  // namespace kestrune
