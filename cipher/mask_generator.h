#pragma once

#include <cstdint>

namespace kestrune {

// The linear congruential generator behind every block's mask byte. Its sequence is part of the
// block format's history: a fresh generator yields 43, 181, 240, 86, 121, 232, ...
class MaskGenerator {
public:
    static constexpr std::uint32_t kInitialState = 1;

    // The next mask byte, in 2..255.
    [[nodiscard]] std::uint8_t next();

    [[nodiscard]] std::uint32_t state() const { return m_state; }

    // The one generator of the process. It starts at kInitialState, so that unless the program
    // chooses another start, the first encryption after start uses mask byte 43.
    static MaskGenerator& processWide();

    // Starts the process-wide generator at state instead, before its first draw. A program that
    // runs once per encryption (the command-line tool) passes a random state here, so that two
    // runs in the same millisecond do not make the same block; the formula and the 2..255 range
    // of the mask bytes stay as they are.
    static void startProcessWideAt(std::uint32_t state);

    // Test seam: puts the process-wide generator back to its start-up state.
    static void resetProcessWideForTesting();

private:
    std::uint32_t m_state = kInitialState;
};

}  // namespace kestrune
