#pragma once

#include <cstdint>

namespace kestrune {

// Milliseconds since the system started (including time suspended), modulo 2^32.
[[nodiscard]] std::uint32_t UptimeMilliseconds();

}  // namespace kestrune
