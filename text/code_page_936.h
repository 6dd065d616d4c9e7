#pragma once

// Code page 936 as Windows has it, one character at a time: ASCII, 0x80 (the euro sign), 0xFF
// and every pair of a lead and a trail byte exactly as in Windows' table (ICU's windows-936-2000
// converter), and for every other Unicode scalar a four-byte GB18030 form, chosen so that each
// scalar has exactly one form and each form one scalar. The mapping is data generated from ICU
// (code_page_936_table.inc, written by generator/generate_code_page_936_table.cpp); this file and
// code_page_936.cpp need only the standard library, so every front end compiles the same codec.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrune {

class CodePage936 {
public:
    // The one table of the process, built at first use (about 400 KiB).
    [[nodiscard]] static const CodePage936& instance();

    // The form of a Unicode scalar value (at most U+10FFFF, not a surrogate), as the number whose
    // bytes, from the first nonzero one, are the form: 0x41, 0x80, 0xD6D0, 0x8135F437. U+0000 is
    // the byte 0.
    [[nodiscard]] std::uint32_t formOf(char32_t scalar) const {
        if (scalar < 0x10000) {
            return m_forms[scalar];
        }
        return fourByteForm(kFirstSupplementaryIndex + (scalar - 0x10000));
    }

    // How many bytes a form of formOf has.
    [[nodiscard]] static constexpr std::size_t formLength(std::uint32_t form) {
        return form <= 0xFF ? 1 : form <= 0xFFFF ? 2 : 4;
    }

    // The character that the bytes at `bytes` (size > 0 of them) start with. A byte that starts
    // no character of the table makes an invalid result of length 1: the caller goes on from the
    // next byte, so a broken form never takes the bytes after its first with it.
    struct Character {
        char32_t scalar;
        std::size_t length;
        bool valid;
    };
    [[nodiscard]] Character characterAt(const std::uint8_t* bytes, std::size_t size) const {
        const unsigned lead = bytes[0];
        if (lead < 0x80) {
            return {lead, 1, true};
        }
        if (const char16_t single = m_singleBytes[lead - 0x80]; single != 0) {
            return {single, 1, true};
        }
        if (size >= 2 && lead >= kFirstLead && lead <= kLastLead) {
            const unsigned trail = bytes[1];
            if (trail >= kFirstTrail && trail <= kLastTrail) {
                const char16_t pair = m_pairs[(lead - kFirstLead) * kTrails + trail - kFirstTrail];
                if (pair != 0) {
                    return {pair, 2, true};
                }
            } else if (trail >= '0' && trail <= '9' && size >= 4 && bytes[2] >= kFirstLead &&
                       bytes[2] <= kLastLead && bytes[3] >= '0' && bytes[3] <= '9') {
                const std::uint32_t index = (lead - kFirstLead) * 12600 + (trail - '0') * 1260 +
                                            (bytes[2] - kFirstLead) * 10u + (bytes[3] - '0');
                if (const char32_t scalar = fourByteScalar(index); scalar != 0) {
                    return {scalar, 4, true};
                }
            }
        }
        return {0xFFFD, 1, false};
    }

    CodePage936(const CodePage936&) = delete;
    CodePage936& operator=(const CodePage936&) = delete;

private:
    CodePage936();

    static constexpr unsigned kFirstLead = 0x81;
    static constexpr unsigned kLastLead = 0xFE;
    static constexpr unsigned kFirstTrail = 0x40;
    static constexpr unsigned kLastTrail = 0xFE;
    static constexpr unsigned kTrails = kLastTrail - kFirstTrail + 1;
    // Four-byte forms count from 81308130 (index 0) up; the basic plane's take the first indices
    // and the supplementary planes' follow U+10000's in order.
    static constexpr std::uint32_t kBasicPlaneIndices = 39420;
    static constexpr std::uint32_t kFirstSupplementaryIndex = 189000;  // 90308130

    static constexpr std::uint32_t fourByteForm(std::uint32_t index) {
        return (kFirstLead + index / 12600) << 24 | ('0' + index / 1260 % 10) << 16 |
               (kFirstLead + index / 10 % 126) << 8 | ('0' + index % 10);
    }

    // 0 where the index makes no character.
    char32_t fourByteScalar(std::uint32_t index) const {
        if (index < kBasicPlaneIndices) {
            return m_fourByteScalars[index];
        }
        if (index >= kFirstSupplementaryIndex && index - kFirstSupplementaryIndex < 0x100000) {
            return 0x10000 + (index - kFirstSupplementaryIndex);
        }
        return 0;
    }

    std::array<std::uint32_t, 0x10000> m_forms{};  // by basic-plane scalar
    std::array<char16_t, 0x80> m_singleBytes{};    // bytes 0x80..0xFF; 0: none
    std::array<char16_t, (kLastLead - kFirstLead + 1) * kTrails> m_pairs{};  // 0: none
    std::array<char16_t, kBasicPlaneIndices> m_fourByteScalars{};            // 0: none
};

}  // namespace kestrune
