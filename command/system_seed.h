#pragma once

// Where a new block's seed comes from on this system: its uptime counter and the process-wide
// mask generator, started at a random state.

#include "cipher/block_seed.h"

namespace kestrune {

// The seed of the next encryption: the uptime is read first, then the process-wide mask
// generator is drawn. Use as the SeedSource of DynamicEncrypt and StreamEncryptor.
[[nodiscard]] BlockSeed NextSystemSeed();

// Starts the process-wide mask generator at a random state, so that this process's blocks do not
// repeat another run's. Call once, before the first encryption.
void StartMaskGeneratorAtRandom();

}  // namespace kestrune
