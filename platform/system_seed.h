#pragma once

#include <cstdint>

#include "cipher/block_seed.h"

namespace kestrune {

// Milliseconds since the system started (including time suspended), modulo 2^32.
[[nodiscard]] std::uint32_t UptimeMilliseconds();

// The seed of the next encryption: the uptime is read first, then the process-wide mask
// generator is drawn. Use as the SeedSource of DynamicEncrypt and StreamEncryptor.
[[nodiscard]] BlockSeed NextSystemSeed();

}  // namespace kestrune
