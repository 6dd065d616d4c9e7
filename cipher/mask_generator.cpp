#include "cipher/mask_generator.h"

namespace kestrune {

std::uint8_t MaskGenerator::next() {
    // Unsigned arithmetic wraps modulo 2^32, which is exactly the generator's modulus.
    m_state = m_state * 214013u + 2531011u;
    const std::uint32_t r = (m_state >> 16) & 0x7FFFu;
    return static_cast<std::uint8_t>(2u + r % 254u);
}

MaskGenerator& MaskGenerator::processWide() {
    static MaskGenerator generator;
    return generator;
}

void MaskGenerator::startProcessWideAt(std::uint32_t state) {
    processWide().m_state = state;
}

void MaskGenerator::resetProcessWideForTesting() {
    processWide() = MaskGenerator{};
}

}  // namespace kestrune
