#include "command/data_judgement.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "text/text_model.h"

namespace kestrune {
namespace {

// Shorter than this, random bytes pass for text or fail it by chance alike.
constexpr std::size_t kShortestJudged = 8;

// The marks, in bits of evidence per byte (text/text_model.h). Prose, source code and markup
// in English or Chinese score 1.7 to 4.5; their readings with a wrong key score below 1.2, noise
// far below 0. Numbers and tables score between 0 and 1.5, and are told from wrong readings by
// what else could be read there.
constexpr double kTextBitsPerByte = 1.5;
constexpr double kNoiseBitsPerByte = -1.0;
constexpr double kBetterReadingBitsPerByte = 1.0;
// Data with at least this share of bytes above ASCII, and below the text mark, is no text.
constexpr double kNonAsciiShare = 0.1;
// The pattern a wrong key leaves on the data repeats every 4 bytes.
constexpr std::size_t kPatternLength = 4;
constexpr unsigned kSmallPatternValues = 0x20;

struct Signature {
    std::size_t offset;
    std::string_view bytes;
};

using namespace std::string_view_literals;

// Signatures of at least three bytes, so that noise meets one only rarely (1 in 2^24 or less).
constexpr std::array kSignatures = {
    Signature{0, "%PDF-"sv},
    Signature{0, "%!PS"sv},
    Signature{0, "\x89PNG\r\n\x1A\n"sv},
    Signature{0, "\xFF\xD8\xFF"sv},  // JPEG
    Signature{0, "GIF87a"sv},
    Signature{0, "GIF89a"sv},
    Signature{0, "RIFF"sv},   // WAV, AVI, WebP
    Signature{0, "II*\0"sv},  // TIFF
    Signature{0, "MM\0*"sv},
    Signature{0, "\0\0\1\0"sv},      // Windows icon
    Signature{0, "\x1F\x8B\x08"sv},  // gzip
    Signature{0, "PK\3\4"sv},        // ZIP, and the office formats inside one
    Signature{0, "PK\5\6"sv},
    Signature{0, "PK\7\x08"sv},
    Signature{0, "BZh"sv},
    Signature{0,
              "\xFD"
              "7zXZ\0"sv},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv},
    Signature{0, "\x28\xB5\x2F\xFD"sv},  // zstd
    Signature{0, "Rar!\x1A\x07"sv},
    Signature{257, "ustar"sv},                           // tar
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv},  // older office documents
    Signature{0, "SQLite format 3\0"sv},
    Signature{0,
              "\x7F"
              "ELF"sv},
    Signature{0, "\xCA\xFE\xBA\xBE"sv},  // Java class, Mach-O universal
    Signature{0, "\0asm"sv},
    Signature{0, "OggS"sv},
    Signature{0, "fLaC"sv},
    Signature{0, "ID3"sv},               // MP3 with tags
    Signature{4, "ftyp"sv},              // MP4, MOV, HEIC, M4A
    Signature{0, "\x1A\x45\xDF\xA3"sv},  // Matroska, WebM
    Signature{0, "wOFF"sv},
    Signature{0, "wOF2"sv},
    Signature{0, "\0\1\0\0\0"sv},  // TrueType
    Signature{0, "OTTO"sv},
    Signature{0, "-----BEGIN "sv},  // PEM (text anyway)
};

bool startsWith(std::span<const std::uint8_t> data, const Signature& signature) {
    if (data.size() < signature.offset + signature.bytes.size()) {
        return false;
    }
    return std::equal(signature.bytes.begin(), signature.bytes.end(),
                      data.begin() + static_cast<std::ptrdiff_t>(signature.offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// An MP3 without tags starts with a frame header: eleven set bits, an MPEG version that is not
// reserved, layer III, a bit rate and sample rate that exist. (FF FE, which would be layer I, is
// UTF-16's byte-order mark.)
bool isMp3Frame(std::span<const std::uint8_t> data) {
    return data.size() >= 4 && data[0] == 0xFF && (data[1] & 0xE0u) == 0xE0 &&
           (data[1] & 0x18u) != 0x08 && (data[1] & 0x06u) == 0x02 && (data[2] & 0xF0u) != 0xF0 &&
           (data[2] & 0xF0u) != 0 && (data[2] & 0x0Cu) != 0x0C;
}

// A signature of six bytes or more at the start, seen through a 4-byte pattern other than zeros:
// a file of that type opened with a wrong key. (Its first 4 bytes fit any pattern; the bytes
// after them must fit the same one.)
bool hasSignatureUnderPattern(std::span<const std::uint8_t> data) {
    // The PDF's signature with its version, long enough to be told through a pattern.
    static constexpr std::array kVersionedPdf = {Signature{0, "%PDF-1."sv},
                                                 Signature{0, "%PDF-2."sv}};
    const auto seenThroughPattern = [&](const Signature& signature) {
        const std::string_view bytes = signature.bytes;
        if (signature.offset != 0 || bytes.size() < 6 || data.size() < bytes.size()) {
            return false;
        }
        std::array<std::uint8_t, kPatternLength> pattern{};
        bool zero = true;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto seen =
                static_cast<std::uint8_t>(data[i] ^ static_cast<std::uint8_t>(bytes[i]));
            if (i < kPatternLength) {
                pattern[i] = seen;
                zero = zero && seen == 0;
            } else if (seen != pattern[i % kPatternLength]) {
                return false;
            }
        }
        return !zero;
    };
    return std::any_of(kSignatures.begin(), kSignatures.end(), seenThroughPattern) ||
           std::any_of(kVersionedPdf.begin(), kVersionedPdf.end(), seenThroughPattern);
}

// UTF-16 after its byte-order mark, with every surrogate in a pair and no code units that text
// never holds (controls other than tab and line breaks).
bool isUtf16Text(std::span<const std::uint8_t> data, bool complete) {
    if (data.size() < 4) {
        return false;
    }
    bool littleEndian = false;
    if (data[0] == 0xFF && data[1] == 0xFE) {
        littleEndian = true;
    } else if (data[0] != 0xFE || data[1] != 0xFF) {
        return false;
    }
    const auto unitAt = [&](std::size_t at) {
        return littleEndian ? static_cast<unsigned>(data[at] | data[at + 1] << 8)
                            : static_cast<unsigned>(data[at] << 8 | data[at + 1]);
    };
    std::size_t at = 2;
    while (at + 1 < data.size()) {
        const unsigned unit = unitAt(at);
        at += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (at + 1 >= data.size()) {
                return !complete;  // the pair is cut off by the end of what was read
            }
            const unsigned low = unitAt(at);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            at += 2;
        } else if ((unit >= 0xDC00 && unit <= 0xDFFF) ||
                   (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') ||
                   unit == 0xFFFE || unit == 0xFFFF) {
            return false;
        }
    }
    return true;
}

// The text model's evidence per byte, in the likelier of its two encodings.
double textBitsPerByte(std::span<const std::uint8_t> bytes, bool complete) {
    const TextEvidence text = JudgeText(bytes, complete);
    return std::max(text.utf8Bits, text.codePageBits) / static_cast<double>(bytes.size());
}

// bytes XORed with the 4-byte pattern of small values (below 0x20) that reads best as ASCII text.
// Each ASCII byte is one character, so each of the four positions is chosen on its own.
std::vector<std::uint8_t> bestSmallPatternReading(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> reading(bytes.begin(), bytes.end());
    std::vector<std::uint8_t> lane;
    for (std::size_t position = 0; position < kPatternLength; ++position) {
        lane.clear();
        for (std::size_t i = position; i < bytes.size(); i += kPatternLength) {
            lane.push_back(bytes[i]);
        }
        std::uint8_t best = 0;
        double bestBits = JudgeText(lane, true).utf8Bits;
        std::vector<std::uint8_t> changed(lane.size());
        for (unsigned value = 1; value < kSmallPatternValues; ++value) {
            for (std::size_t i = 0; i < lane.size(); ++i) {
                changed[i] = static_cast<std::uint8_t>(lane[i] ^ value);
            }
            const double changedBits = JudgeText(changed, true).utf8Bits;
            if (changedBits > bestBits) {
                bestBits = changedBits;
                best = static_cast<std::uint8_t>(value);
            }
        }
        for (std::size_t i = position; i < reading.size(); i += kPatternLength) {
            reading[i] ^= best;
        }
    }
    return reading;
}

}  // namespace

bool HasKnownFileSignature(std::span<const std::uint8_t> start) {
    return isMp3Frame(start) ||
           std::any_of(kSignatures.begin(), kSignatures.end(),
                       [&](const Signature& signature) { return startsWith(start, signature); });
}

bool LooksLikeWrongKey(std::span<const std::uint8_t> start, bool complete) {
    if (start.size() < kShortestJudged) {
        return false;
    }
    if (start.size() > kJudgedBytes) {
        start = start.first(kJudgedBytes);
        complete = false;
    }
    if (HasKnownFileSignature(start) || isUtf16Text(start, complete)) {
        return false;
    }
    const double length = static_cast<double>(start.size());
    const double bits = textBitsPerByte(start, complete);
    if (bits >= kTextBitsPerByte) {
        return false;
    }
    if (bits <= kNoiseBitsPerByte || hasSignatureUnderPattern(start)) {
        return true;
    }
    // Chinese text scores far above the mark in either encoding: its common characters are
    // common. A wrong key that XORs its bytes with small values keeps the characters valid, but
    // turns them into ones nobody writes together.
    const auto nonAscii =
        std::count_if(start.begin(), start.end(), [](std::uint8_t byte) { return byte >= 0x80; });
    if (static_cast<double>(nonAscii) >= kNonAsciiShare * length) {
        return true;
    }
    // Mostly ASCII that reads weakly as text: numbers, tables, or English opened with a wrong
    // key, whose letters stay letters where the key's pattern has small values. The pattern
    // repeats every 4 bytes; where undoing some small pattern reads much better, the key was
    // wrong.
    return textBitsPerByte(bestSmallPatternReading(start), complete) >=
           std::max(bits + kBetterReadingBitsPerByte, kTextBitsPerByte);
}

}  // namespace kestrune
