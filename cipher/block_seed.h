#pragma once

#include <cstdint>
#include <functional>

namespace kestrune {

// The two values an encryption mixes in: the 32-bit millisecond uptime and the mask byte (2..255).
struct BlockSeed {
    std::uint32_t uptime = 0;
    std::uint8_t mask = 2;
};

// Called at most once per encryption, and only when there is something to encrypt, so that an
// empty input uses up neither an uptime reading nor a mask draw.
using SeedSource = std::function<BlockSeed()>;

}  // namespace kestrune
