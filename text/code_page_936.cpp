/*
 * Fills the codec's lookup tables once from generated decoding data and hands out the one shared
 * instance.
 */
#include "text/code_page_936.h"

#include <iterator>
#include <tuple>

namespace kestrune {
namespace {

struct CodePage936SingleByte {
    std::uint8_t byte;
    char16_t scalar;
};

struct CodePage936FourByteRun {
    std::uint32_t firstIndex;
    char16_t firstScalar;
    std::uint32_t length;
};

#include "text/code_page_936_table.inc"

}  // namespace

const CodePage936& CodePage936::instance() {
    // A function-local static: built on the first call, and C++ makes that initialization
    // thread-safe.
    static const CodePage936 table;
    return table;
}

// Both directions are filled from the decoding data, so the generated file holds each mapping
// once; the generator has checked that it is one-to-one.
CodePage936::CodePage936() {
    for (char16_t ascii = 0; ascii < 0x80; ++ascii) {
        m_forms[ascii] = ascii;
    }
    for (const auto& [byte, scalar] : kCodePage936SingleBytes) {
        // Only bytes 0x80..0xFF have a slot, hence byte - 0x80.
        m_singleBytes[byte - 0x80u] = scalar;
        m_forms[scalar] = byte;
    }
    // Compile-time checks that the generated data and this class agree on the supplementary start
    // and the number of pairs.
    static_assert(kFirstSupplementaryIndex == kCodePage936FirstSupplementaryIndex);
    static_assert(std::size(kCodePage936Pairs) == std::tuple_size_v<decltype(m_pairs)>);
    for (std::size_t i = 0; i < m_pairs.size(); ++i) {
        const char16_t scalar = kCodePage936Pairs[i];
        m_pairs[i] = scalar;
        if (scalar != 0) {
            // Index i is lead 0x81 + i / 191 with trail 0x40 + i % 191; i = 191 gives 0x8240.
            m_forms[scalar] = (kFirstLead + static_cast<std::uint32_t>(i / kTrails)) << 8 |
                              (kFirstTrail + static_cast<std::uint32_t>(i % kTrails));
        }
    }
    // Each run maps consecutive indices to consecutive scalars; index 0 has form 0x81308130.
    for (const auto& [firstIndex, firstScalar, length] : kCodePage936FourByteRuns) {
        for (std::uint32_t k = 0; k < length; ++k) {
            const auto scalar = static_cast<char16_t>(firstScalar + k);
            m_fourByteScalars[firstIndex + k] = scalar;
            m_forms[scalar] = fourByteForm(firstIndex + k);
        }
    }
}

}  // namespace kestrune
