#pragma once

// The text model: how much likelier some bytes are as text people write, in UTF-8 or in code page
// 936, than as random bytes. Key recovery ranks its candidates by it, and a decryption whose data
// fails it draws the wrong-key warning (command/data_judgement.h). Standard library only.

#include <cstdint>
#include <span>

namespace kestrune {

// The evidence that bytes are text, in bits, in the two encodings the program meets; negative
// when the bytes look less like text than noise.
struct TextEvidence {
    double utf8Bits = 0;
    double codePageBits = 0;  // code page 936 (GBK)
};

// bytes judged as text; complete says whether they are all of the data, so that a character cut
// off at the end counts neither way when they are not. Pure function of its input.
[[nodiscard]] TextEvidence JudgeText(std::span<const std::uint8_t> bytes, bool complete);

}  // namespace kestrune
