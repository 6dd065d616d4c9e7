#include "recovery/data_kind.h"

#include <magic.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kestrune {
namespace {

constexpr std::size_t kShortestForMagic = 4;
constexpr double kLongSignatureBits = 40.0;
constexpr std::size_t kShownBytes = 1024;

// Whether bytes may be text at all, by the same rule as file(1): no control characters but
// BEL, BS, TAB, LF, VT, FF, CR and ESC, no DEL. Binary data opened with a wrong pattern, with
// zero bytes turned into spaces, still has others.
bool passesForText(std::span<const std::uint8_t> bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
        return (b < 0x07 || (b > 0x0D && b < 0x20 && b != 0x1B) || b == 0x7F);
    });
}
// The signature probe: how many first bytes it changes one at a time, at most.
constexpr std::size_t kProbedBytes = 32;
constexpr std::size_t kFreeRun = 8;

}  // namespace

// libmagic's handle, closed by its one owner whichever way the recognizer ends.
struct DataRecognizer::Magic {
    struct Close {
        void operator()(magic_t handle) const { magic_close(handle); }
    };
    std::unique_ptr<std::remove_pointer_t<magic_t>, Close> cookie;

    // libmagic's description, or of its MIME type with MAGIC_MIME_TYPE.
    std::string ask(std::span<const std::uint8_t> bytes, int flags) {
        magic_setflags(cookie.get(), flags);
        const char* answer = magic_buffer(cookie.get(), bytes.data(), bytes.size());
        return answer != nullptr ? answer : "";
    }
};

DataRecognizer::DataRecognizer() : m_magic(std::make_unique<Magic>()) {
    m_magic->cookie.reset(magic_open(MAGIC_NONE));
    if (!m_magic->cookie) {
        throw std::runtime_error("libmagic cannot start");
    }
    if (magic_load(m_magic->cookie.get(), nullptr) != 0) {
        throw std::runtime_error("libmagic cannot load its database: " +
                                 std::string(magic_error(m_magic->cookie.get())));
    }
}

DataRecognizer::~DataRecognizer() = default;

DataKind DataRecognizer::judge(std::span<const std::uint8_t> start, bool complete) {
    // Text goes by the text model alone, without libmagic, whose tests for text take the longest:
    // most wrong patterns of a text still give text, and there are a thousand of them.
    if (start.size() < kShortestForMagic || passesForText(start)) {
        return textKind(start, complete);
    }
    return signatureKind(start, complete);
}

DataKind DataRecognizer::refine(const DataKind& kind, std::span<const std::uint8_t> start,
                                bool complete) {
    if (!kind.isText() || start.size() < kShortestForMagic) {
        return kind;
    }
    const std::span<const std::uint8_t> shown = start.first(std::min(start.size(), kShownBytes));
    const std::string mimeType = m_magic->ask(shown, MAGIC_MIME_TYPE);
    if (mimeType.starts_with("text/")) {
        DataKind named = kind;
        if (mimeType != "text/plain") {
            // Text of some special kind (HTML, a script): libmagic names it better.
            named.description = m_magic->ask(shown, MAGIC_NONE);
            named.mimeType = mimeType;
            named.encoding = TextEncoding::None;
        }
        return named;
    }
    // A type whose signature is text, such as a PDF without binary bytes near its start.
    const DataKind typed = signatureKind(start, complete);
    return typed.signature ? typed : kind;
}

DataKind DataRecognizer::textKind(std::span<const std::uint8_t> start, bool complete) {
    DataKind kind;
    const TextEvidence text = JudgeText(start, complete);
    const bool ascii =
        std::all_of(start.begin(), start.end(), [](std::uint8_t b) { return b < 0x80; });
    const bool utf8 = text.utf8Bits >= text.codePageBits;
    kind.evidenceBits = std::max(text.utf8Bits, text.codePageBits);
    kind.encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::CodePage936;
    kind.description = ascii  ? "text in ASCII"
                       : utf8 ? "text in UTF-8"
                              : "text in code page 936 (GBK)";
    kind.mimeType = "text/plain";
    return kind;
}

DataKind DataRecognizer::signatureKind(std::span<const std::uint8_t> start, bool complete) {
    // libmagic's signatures sit near the start; it sees the first KiB.
    const std::span<const std::uint8_t> shown = start.first(std::min(start.size(), kShownBytes));
    const std::string mimeType = m_magic->ask(shown, MAGIC_MIME_TYPE);
    if (mimeType.starts_with("text/")) {
        return textKind(start, complete);
    }
    DataKind kind;
    kind.mimeType = mimeType;
    if (mimeType == "application/octet-stream") {
        // Nothing recognised, or only something too obscure to have a MIME type, which random
        // bytes meet by chance: no evidence either way.
        kind.description = "data";
        return kind;
    }
    kind.description = m_magic->ask(shown, MAGIC_NONE);
    // How many of the first bytes the recognition rests on: each byte whose change loses the
    // file type is one byte of evidence, as a magic number of that length would be. Random data
    // meets the many one- and two-byte signatures by chance; a real PDF or PNG rests on more.
    std::vector<std::uint8_t> changed(shown.begin(), shown.end());
    std::size_t needed = 0;
    std::size_t freeInARow = 0;
    // Signatures are mostly one run of bytes at the start: after a run of bytes that change
    // nothing, the rest is not worth asking about.
    for (std::size_t i = 0; i < std::min(kProbedBytes, changed.size()) && freeInARow < kFreeRun;
         ++i) {
        changed[i] ^= 0xFF;
        const bool lost = m_magic->ask(changed, MAGIC_MIME_TYPE) != mimeType;
        changed[i] ^= 0xFF;
        needed += lost ? 1 : 0;
        freeInARow = lost ? 0 : freeInARow + 1;
    }
    kind.evidenceBits = 8.0 * static_cast<double>(needed) + HeaderEvidence(mimeType, start);
    kind.signature = true;
    if (kind.evidenceBits >= kLongSignatureBits) {
        // A type that is mostly text (PDF, PostScript) has that for it too. Not a short
        // signature: binary data opened with a wrong pattern often looks like text, and then
        // also meets a one-byte signature somewhere.
        const TextEvidence text = JudgeText(start, complete);
        kind.evidenceBits += std::max(0.0, std::max(text.utf8Bits, text.codePageBits));
    }
    return kind;
}

double HeaderEvidence(std::string_view mimeType, std::span<const std::uint8_t> start) {
    if (mimeType == "application/gzip" && start.size() >= 10) {
        // libmagic takes two bytes for gzip; its header has more that must be right.
        double bits = 0;
        bits += start[2] == 8 ? 8 : -8;            // deflate, the only method in use
        bits += (start[3] & 0xE0u) == 0 ? 3 : -8;  // reserved flags clear
        bits += start[8] == 0 || start[8] == 2 || start[8] == 4 ? 6 : -8;  // extra flags
        bits += start[9] <= 13 || start[9] == 255 ? 4 : -8;                // operating system
        if ((start[3] & 0x0Cu) == 0x08) {
            // A file name without extra field: Latin-1 text up to a zero byte.
            for (std::size_t i = 10; i < start.size() && start[i] != 0; ++i) {
                bits += start[i] >= 0x20 && start[i] < 0x7F ? 1 : -8;
            }
        }
        return bits;
    }
    if (mimeType == "application/zip" && start.size() >= 30) {
        // libmagic takes the four bytes "PK\3\4"; the local header after them has fields with
        // few valid values, and the first member's name.
        const auto word = [&](std::size_t at) {
            return static_cast<unsigned>(start[at] | start[at + 1] << 8);
        };
        double bits = 0;
        bits += word(4) <= 63 ? 6 : -8;  // version needed to extract
        const unsigned method = word(8);
        bits += method == 0 || method == 8 || method == 9 || method == 12 || method == 14 ||
                        method == 93 || method == 95 || method == 99
                    ? 10
                    : -8;
        const unsigned nameLength = word(26);
        bits += nameLength >= 1 && nameLength <= 255 && word(28) < 1024 ? 6 : -8;
        for (std::size_t i = 30; i < std::min(start.size(), 30 + std::size_t{nameLength}); ++i) {
            bits += start[i] >= 0x20 && start[i] < 0x7F ? 1 : -8;
        }
        return bits;
    }
    if (mimeType == "image/jpeg") {
        // libmagic takes three bytes for JPEG; the segments after them chain up by their lengths.
        double bits = 0;
        std::size_t at = 2;
        while (at + 4 <= start.size() && bits < 64) {
            if (start[at] != 0xFF || start[at + 1] < 0xC0 || start[at + 1] == 0xFF) {
                return bits - 8;
            }
            const std::uint8_t marker = start[at + 1];
            bits += 10;
            if (marker == 0xDA) {
                break;  // the compressed data begins
            }
            const std::size_t length = std::size_t{start[at + 2]} << 8 | start[at + 3];
            if (length < 2) {
                return bits - 8;
            }
            at += 2 + length;
        }
        return bits;
    }
    return 0;
}

}  // namespace kestrune
