#include "recovery/data_kind.h"

#include <magic.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "text/text_codec.h"

namespace kestrune {
namespace {

// The text model: how often a character turns up in text, against 2^-8 per byte for noise. It
// only has to rank the right reading of a text above the same text XORed with a wrong pattern,
// which keeps letters letters but turns spaces into '!' and common characters into rare ones.

// The most frequent Chinese characters, which make up about half of a Chinese text.
constexpr std::string_view kCommonHanzi =
    "的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过"
    "发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本"
    "前开但因只从想实日军者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将两高间由问很"
    "最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给世位次度"
    "门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活尔更别打女变四神总何电"
    "数安少报才结反受目太量再感建务做接必场件计管期市直德资命山金指克许统区保至队形社便空决治展马"
    "科司五基眼书非则听白却界达光放强即像难且权思王象完设式色路记南品住告类求据程北边死张该交规万"
    "取拉格望觉领共确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每济车亲极林服快办议往"
    "元英士证近失转夫令准布始怎呢存未远叫台单影具罗字爱击流备兵连调深商算质团集百需价花党华城石级"
    "整府离况亚请技际约示复病息究线似官火断精满支视消越器容照须九增研写称企八功吗包片史委乎查轻易"
    "早曾除农找装广显吧阿李标谈吃图念六引历首医局突专费号尽另周较注语仅考落青随选列武红响虽推势参";

// Chinese punctuation, as common in Chinese text as commas and full stops are in English.
constexpr std::string_view kCommonPunctuation = "，。、：；？！“”‘’（）《》…—·「」";

// English letter frequencies in per mille, a..z.
constexpr std::array<int, 26> kLetterPerMille = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8, 40, 24,
                                                 67, 75, 19, 1,  60,  63, 91, 28, 10, 24, 2, 20, 1};

// Probability of an ASCII byte in text.
double asciiProbability(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') {
        return 0.60 * kLetterPerMille[c - 'a'] / 1000.0;
    }
    if (c >= 'A' && c <= 'Z') {
        return 0.03 / 26;
    }
    if (c >= '0' && c <= '9') {
        return 0.02 / 10;
    }
    switch (c) {
        case ' ':
            return 0.16;
        case '\n':
            return 0.015;
        case '\t':
        case '\r':
            return 0.003;
        case '.':
        case ',':
            return 0.01;
        default:
            break;
    }
    if (c > ' ' && c < 0x7F) {
        return 0.02 / 30;
    }
    return 1e-6;  // control characters
}

constexpr double kInvalidByteProbability = 1e-6;

// Code points and code page pairs of the common sets, found once through the codec.
struct CommonSets {
    std::bitset<0x10000> commonCodePoints;  // kCommonHanzi
    std::bitset<0x10000> punctuationCodePoints;
    std::bitset<0x10000> gb2312CodePoints;  // the 6763 ideographs of GB 2312
    std::bitset<0x10000> commonPairs;       // code page pairs (lead << 8 | trail) of kCommonHanzi
    std::bitset<0x10000> punctuationPairs;
};

// Decodes one UTF-8 sequence at the start of bytes; length 0 for an invalid or cut one.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
    bool cut = false;  // a valid start that the end of bytes cuts off
};

CodePoint decodeUtf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) {
        return {lead, 1, false};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (k >= bytes.size()) {
            return {0, 0, true};
        }
        if ((bytes[k] & 0xC0u) != 0x80) {
            return {};
        }
        value = value << 6 | (bytes[k] & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {};
    }
    return {value, length, false};
}

std::vector<char32_t> codePointsOf(std::string_view utf8) {
    std::vector<char32_t> points;
    const auto* data = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const CodePoint point = decodeUtf8(std::span(data + at, utf8.size() - at));
        if (point.length == 0) {
            ++at;
            continue;
        }
        points.push_back(point.value);
        at += point.length;
    }
    return points;
}

const CommonSets& commonSets() {
    static const CommonSets sets = [] {
        CommonSets built;
        const auto mark = [](std::string_view text, std::bitset<0x10000>& points,
                             std::bitset<0x10000>& pairs) {
            for (const char32_t point : codePointsOf(text)) {
                points.set(point);
            }
            const std::vector<std::uint8_t> bytes = TextToBytes(text);
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                pairs.set(std::size_t{bytes[i]} << 8 | bytes[i + 1]);
            }
        };
        mark(kCommonHanzi, built.commonCodePoints, built.commonPairs);
        mark(kCommonPunctuation, built.punctuationCodePoints, built.punctuationPairs);
        std::vector<std::uint8_t> gb2312;
        for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
            for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
                gb2312.push_back(static_cast<std::uint8_t>(lead));
                gb2312.push_back(static_cast<std::uint8_t>(trail));
            }
        }
        for (const char32_t point : codePointsOf(BytesToText(gb2312))) {
            if (point != 0xFFFD) {
                built.gb2312CodePoints.set(point);
            }
        }
        return built;
    }();
    return sets;
}

double codePointProbability(char32_t point, const CommonSets& sets) {
    if (point < 0x80) {
        return asciiProbability(static_cast<std::uint8_t>(point));
    }
    if (point < 0x10000) {
        if (sets.commonCodePoints.test(point)) {
            return 0.35 / 500;
        }
        if (sets.gb2312CodePoints.test(point)) {
            return 0.25 / 6763;
        }
        if (sets.punctuationCodePoints.test(point)) {
            return 0.05 / 20;
        }
    }
    if ((point >= 0x3000 && point <= 0x303F) || (point >= 0xFF00 && point <= 0xFFEF)) {
        return 0.01 / 300;
    }
    if (point >= 0x2000 && point <= 0x206F) {
        return 0.01 / 112;
    }
    if ((point >= 0x3400 && point <= 0x4DBF) || (point >= 0x4E00 && point <= 0x9FFF)) {
        return 0.004 / 21000;
    }
    if (point <= 0x24F) {
        return 0.004 / 464;
    }
    if (point >= 0x370 && point <= 0x52F) {
        return 0.002 / 448;
    }
    if ((point >= 0xE000 && point <= 0xF8FF) || point >= 0xF0000 || (point & 0xFFFE) == 0xFFFE ||
        (point >= 0xFDD0 && point <= 0xFDEF)) {
        return 1e-12;  // private use and noncharacters: never in text people write
    }
    if (point >= 0x1F000 && point <= 0x1FAFF) {
        return 0.002 / 2800;  // emoji
    }
    if (point < 0x10000) {
        return 0.002 / 40000;
    }
    return 1e-6 / 0x100000;
}

// Bits that a character of length bytes and probability p adds.
double bits(double probability, std::size_t length) {
    return std::log2(probability) + 8.0 * static_cast<double>(length);
}

double utf8Evidence(std::span<const std::uint8_t> bytes, bool complete, const CommonSets& sets) {
    double total = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const CodePoint point = decodeUtf8(bytes.subspan(at));
        if (point.cut && !complete) {
            break;
        }
        if (point.length == 0) {
            total += bits(kInvalidByteProbability, 1);
            ++at;
            continue;
        }
        total += bits(codePointProbability(point.value, sets), point.length);
        at += point.length;
    }
    return total;
}

double codePageEvidence(std::span<const std::uint8_t> bytes, bool complete,
                        const CommonSets& sets) {
    double total = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t lead = bytes[at];
        if (lead < 0x80) {
            total += bits(asciiProbability(lead), 1);
            ++at;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF) {
            total += bits(lead == 0x80 ? 1e-4 : kInvalidByteProbability, 1);  // 0x80: the euro
            ++at;
            continue;
        }
        if (at + 1 >= bytes.size()) {
            if (!complete) {
                break;
            }
            total += bits(kInvalidByteProbability, 1);
            ++at;
            continue;
        }
        const std::uint8_t trail = bytes[at + 1];
        // The four-byte GB18030 forms, which the codec writes for what code page 936 lacks.
        if (trail >= 0x30 && trail <= 0x39) {
            if (at + 3 >= bytes.size() && !complete) {
                break;
            }
            if (at + 3 < bytes.size() && bytes[at + 2] >= 0x81 && bytes[at + 2] <= 0xFE &&
                bytes[at + 3] >= 0x30 && bytes[at + 3] <= 0x39) {
                total += bits(0.002 / 40000, 4);
                at += 4;
            } else {
                total += bits(kInvalidByteProbability, 1);
                ++at;
            }
            continue;
        }
        if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
            total += bits(kInvalidByteProbability, 1);
            ++at;
            continue;
        }
        const std::size_t pair = std::size_t{lead} << 8 | trail;
        double probability = 0;
        if (sets.commonPairs.test(pair)) {
            probability = 0.35 / 500;
        } else if (sets.punctuationPairs.test(pair)) {
            probability = 0.05 / 20;
        } else if (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1) {
            probability = 0.25 / 6763;  // the rest of GB 2312's ideographs
        } else if (lead >= 0xA1 && lead <= 0xA9 && trail >= 0xA1) {
            probability = 0.01 / 700;  // GB 2312's symbols
        } else if ((lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) ||
                   (lead >= 0xF8 && trail >= 0xA1) || (lead >= 0xA1 && lead <= 0xA7)) {
            probability = 1e-12;  // user-defined areas
        } else {
            probability = 0.004 / 21000;  // GBK's further ideographs and symbols
        }
        total += bits(probability, 2);
        at += 2;
    }
    return total;
}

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

TextEvidence JudgeText(std::span<const std::uint8_t> bytes, bool complete) {
    const CommonSets& sets = commonSets();
    return {utf8Evidence(bytes, complete, sets), codePageEvidence(bytes, complete, sets)};
}

struct DataRecognizer::Magic {
    magic_t cookie = nullptr;

    // libmagic's description, or of its MIME type with MAGIC_MIME_TYPE.
    std::string ask(std::span<const std::uint8_t> bytes, int flags) {
        magic_setflags(cookie, flags);
        const char* answer = magic_buffer(cookie, bytes.data(), bytes.size());
        return answer != nullptr ? answer : "";
    }
};

DataRecognizer::DataRecognizer() : m_magic(std::make_unique<Magic>()) {
    m_magic->cookie = magic_open(MAGIC_NONE);
    if (m_magic->cookie == nullptr) {
        throw std::runtime_error("libmagic cannot start");
    }
    if (magic_load(m_magic->cookie, nullptr) != 0) {
        const std::string reason = magic_error(m_magic->cookie);
        magic_close(m_magic->cookie);
        throw std::runtime_error("libmagic cannot load its database: " + reason);
    }
}

DataRecognizer::~DataRecognizer() {
    magic_close(m_magic->cookie);
}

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
