// The text codec on arbitrary bytes, read as UTF-8 text one way and as code-page bytes the other.
// Beyond not misbehaving: both encoder entry points agree; decoding always gives valid UTF-8; a
// text without NUL never encodes to a zero byte; the text read back is the input with each maximal
// part of an invalid sequence replaced by one U+FFFD, so every valid character survives and
// nothing takes a neighbour with it.
// Time must stay linear: one input in 64 is repeated to half a MiB, and the run sets a timeout
// per input (see fuzz/fuzz_text_codec.options).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_codec.h"

namespace {

constexpr std::size_t kLargeText = std::size_t{512} << 10;

// An independent reading of UTF-8 (Unicode table 3-7): for each lead byte, the range its second
// byte must fall in and how many bytes the sequence has.
struct LeadRule {
    unsigned secondLow;
    unsigned secondHigh;
    std::size_t length;  // 0: the byte starts no sequence
};

LeadRule ruleFor(unsigned lead) {
    if (lead < 0x80) return {0, 0, 1};
    if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF, 2};
    if (lead == 0xE0) return {0xA0, 0xBF, 3};
    if (lead == 0xED) return {0x80, 0x9F, 3};
    if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF, 3};
    if (lead == 0xF0) return {0x90, 0xBF, 4};
    if (lead == 0xF4) return {0x80, 0x8F, 4};
    if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF, 4};
    return {0, 0, 0};
}

// Reads the sequence at text[at]: its length, and whether it is a whole character.
std::size_t sequenceAt(std::string_view text, std::size_t at, bool& whole) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const LeadRule rule = ruleFor(byte(at));
    whole = rule.length >= 1;
    if (rule.length <= 1) {
        return 1;
    }
    for (std::size_t i = 1; i < rule.length; ++i) {
        const unsigned low = i == 1 ? rule.secondLow : 0x80;
        const unsigned high = i == 1 ? rule.secondHigh : 0xBF;
        if (at + i >= text.size() || byte(at + i) < low || byte(at + i) > high) {
            whole = false;
            return i;
        }
    }
    return rule.length;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        bool whole = false;
        at += sequenceAt(text, at, whole);
        if (!whole) {
            return false;
        }
    }
    return true;
}

// What the text must read as after encoding and decoding, and how many replacements that takes.
std::string expectedRoundTrip(std::string_view text, std::size_t& replacements) {
    std::string expected;
    replacements = 0;
    for (std::size_t at = 0; at < text.size();) {
        bool whole = false;
        const std::size_t length = sequenceAt(text, at, whole);
        const std::string_view sequence = text.substr(at, length);
        if (!whole) {
            expected += "\uFFFD";
            ++replacements;
        } else {
            expected += sequence;
        }
        at += length;
    }
    return expected;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkText(std::string_view text) {
    const kestrune::EncodedText encoded = kestrune::EncodeUtf8Text(text);
    check(kestrune::KeyTextFromUtf8(text) == encoded.bytes);
    const std::vector<std::uint8_t> bytes = kestrune::TextToBytes(text);
    check(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
          encoded.bytes);

    // A zero byte comes only from a NUL, and decoding stops there.
    const std::size_t nul = text.find('\0');
    const std::string_view beforeNul = text.substr(0, nul);
    const std::size_t firstZero = encoded.bytes.find('\0');
    check((nul == std::string_view::npos) == (firstZero == std::string::npos));

    const std::string readBack = kestrune::BytesToText(bytes);
    check(isValidUtf8(readBack));
    std::size_t replacements = 0;
    check(readBack == expectedRoundTrip(beforeNul, replacements));
    if (nul == std::string_view::npos) {
        check(encoded.replacements == replacements);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As code-page bytes: any input decodes to valid UTF-8, which encodes and reads back as itself.
    const std::string decoded = kestrune::BytesToText(std::span(data, size));
    check(isValidUtf8(decoded));
    checkText(decoded);
    // Each form is the one form of its character: bytes that all made characters are written
    // again exactly as they were.
    if (decoded.find("\uFFFD") == std::string::npos) {
        const std::vector<std::uint8_t> again = kestrune::TextToBytes(decoded);
        const std::size_t beforeZero =
            static_cast<std::size_t>(std::find(data, data + size, std::uint8_t{0}) - data);
        check(again == std::vector<std::uint8_t>(data, data + beforeZero));
    }

    // As UTF-8 text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkText(text);

    // Repeated to half a MiB: a codec that rescans the text or decodes far ahead takes seconds
    // here and runs into the timeout, where a linear one takes a fraction of one.
    // Chosen by a hash, not by a byte the fuzzer could learn to set on every input.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619u;
    }
    if (size > 0 && size <= 4096 && hash % 64 == 0) {
        std::string large;
        large.reserve(kLargeText + size);
        while (large.size() < kLargeText) {
            large += text;
        }
        const kestrune::EncodedText encoded = kestrune::EncodeUtf8Text(large);
        const std::string readBack = kestrune::BytesToText(std::span(
            reinterpret_cast<const std::uint8_t*>(encoded.bytes.data()), encoded.bytes.size()));
        std::size_t replacements = 0;
        check(readBack == expectedRoundTrip(large.substr(0, large.find('\0')), replacements));
    }
    return 0;
}
