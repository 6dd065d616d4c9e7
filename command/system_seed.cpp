/*
 * Builds each block seed from the uptime counter, read first, and then the process-wide mask
 * generator's next value.
 */
#include "command/system_seed.h"

#include "cipher/mask_generator.h"
#include "platform/system_random.h"
#include "platform/uptime.h"

namespace kestrune {

BlockSeed NextSystemSeed() {
    const std::uint32_t uptime = UptimeMilliseconds();
    const std::uint8_t mask = MaskGenerator::processWide().next();
    return BlockSeed{uptime, mask};
}

void StartMaskGeneratorAtRandom() {
    MaskGenerator::startProcessWideAt(SystemRandomWord());
}

}  // namespace kestrune
