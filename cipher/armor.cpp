/*
 * Turns a byte block into armor text and back. The armor is a BEGIN line, Base64 lines of 48 bytes
 * each, a check line of '=' and the Base64 of the length and CRC, then an END line. ArmorEncoder
 * keeps fewer than 48 bytes pending between add calls, so any split of the input gives the same
 * lines. ArmorDecoder accepts text in pieces of any size and passes it through several stages:
 * UTF-16 sniffing, quoted-printable, UTF-8, and the line and word state machine moving Before,
 * Body and After. The first block goes to the caller's vector; any later copy goes to a scratch
 * vector and must match the first in length and CRC. HoldsArmorBeginLine and LooksArmored run a
 * decoder over a prefix and read its state.
 */
#include "cipher/armor.h"

#include <algorithm>
#include <cstdio>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__) && \
    !defined(KESTRUNE_PORTABLE)
// Defined only for x86-64 GCC-compatible builds that are not Emscripten or portable. Even then the
// vector decoder is used only when the CPU reports AVX2 at run time (lineRunDecoder).
#define KESTRUNE_ARMOR_AVX2 1
#include <immintrin.h>
#endif

#include "cipher/base64.h"

namespace kestrune {
namespace {

// Its high bit is set. A bad character therefore shows up as bit 0x80 in the OR of looked-up
// values, which decodeLinesScalar tests once per line.
constexpr std::uint8_t kNotBase64 = 0xFF;
// The check line: '=' and the Base64 of 12 bytes.
constexpr std::size_t kCheckBytes = 12;
// 1 + 12 / 3 * 4 = 17: '=' and 16 characters, with no padding because 12 is a multiple of 3.
constexpr std::size_t kCheckWordLength = 1 + kCheckBytes / 3 * 4;
// "=3D" and 16 characters: a check line as quoted-printable writes it.
constexpr std::size_t kQuotedCheckWordLength = kCheckWordLength + 2;
// A '=' followed by more blanks than this before its line break is not a soft line break.
constexpr std::size_t kMaxSoftBreakBlanks = 32;
// Header lines are compared after lowering ASCII letters and trimming blanks, so
// "Content-Transfer-Encoding:  Quoted-Printable " matches.
constexpr std::string_view kTransferEncoding = "content-transfer-encoding:";
constexpr std::string_view kQuotedPrintable = "quoted-printable";
// Only this many characters of a line outside a block are kept for the header test.
constexpr std::size_t kMaxHeaderLine = 64;

// Anything at or above 0x80 is never Base64; below it, the shared decode table decides.
bool isBase64(char32_t c) {
    return c < 0x80 && Base64DecodeTable()[c] != kNotBase64;
}

// Returns 0 to 15 for a hex digit of either case, and -1 for anything else, which callers test
// with >= 0.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The KMP failure function of the BEGIN marker, so that it is found in text that streams by one
// character at a time, whatever came before it on its line.
constexpr std::array<std::size_t, kArmorBeginLine.size() + 1> makeBeginFailure() {
    // failure[i] is the length of the longest proper prefix of the marker that is also a suffix of
    // its first i characters. The extra entry at index size() lets outsideCharacter step back
    // after a full match that more text follows.
    std::array<std::size_t, kArmorBeginLine.size() + 1> failure{};
    std::size_t k = 0;
    for (std::size_t i = 1; i < kArmorBeginLine.size(); ++i) {
        while (k > 0 && kArmorBeginLine[i] != kArmorBeginLine[k]) k = failure[k];
        if (kArmorBeginLine[i] == kArmorBeginLine[k]) ++k;
        failure[i + 1] = k;
    }
    return failure;
}

constexpr auto kBeginFailure = makeBeginFailure();

// Writes 1 to 4 bytes by range, e.g. U+FFFD as EF BF BD. Callers pass either values already paired
// from surrogates or U+FFFD.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A run of whole lines of plain armor: 64 Base64 characters and a line end each.
struct LineRun {
    std::size_t lines = 0;
    const char* next = nullptr;  // after the last line decoded
    // Tells the decoder to drop a leading LF of the next piece (m_skipLf), so a CRLF split across
    // pieces counts as one line end.
    bool lfMayFollow = false;    // the last line ended with a CR at the end of the text
};

// Steps over the line end at q[64], if there is one there.
inline bool passLineEnd(const char*& q, const char* end, LineRun& run) {
    // Reading q[64] is in range because both decoders loop only while more than 64 characters
    // remain.
    const char lineEnd = q[kArmorLineLength];
    if (lineEnd != '\n' && lineEnd != '\r') {
        return false;
    }
    q += kArmorLineLength + 1;
    if (lineEnd == '\r') {
        if (q == end) {
            run.lfMayFollow = true;
        } else if (*q == '\n') {
            ++q;
        }
    }
    return true;
}

// Decodes whole lines from q into out (48 bytes a line, with room for 32 more after the last)
// until a line is not one, or fewer than 65 characters are left.
LineRun decodeLinesScalar(const char* q, const char* end, std::uint8_t* out) {
    // Bytes are written before the line is checked, so a rejected line leaves up to 48 bytes past
    // the counted ones. fastLines trims them by resizing to lines * 48.
    const auto& table = Base64DecodeTable();
    LineRun run;
    // The loop also stops after a CR that ends the text, since whether an LF follows is only known
    // from the next piece.
    while (end - q > static_cast<std::ptrdiff_t>(kArmorLineLength) && !run.lfMayFollow) {
        const auto* line = reinterpret_cast<const unsigned char*>(q);
        std::uint32_t bad = 0;
        for (std::size_t i = 0; i < kArmorLineLength; i += 4) {
            const std::uint32_t a = table[line[i]];
            const std::uint32_t b = table[line[i + 1]];
            const std::uint32_t c = table[line[i + 2]];
            const std::uint32_t d = table[line[i + 3]];
            bad |= a | b | c | d;
            const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
            out[0] = static_cast<std::uint8_t>(v >> 16);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            out[2] = static_cast<std::uint8_t>(v);
            out += 3;
        }
        // A '=' of padding is not in the table, so a padded last line stops here and is decoded
        // character by character.
        if ((bad & 0x80) != 0 || !passLineEnd(q, end, run)) {
            break;
        }
        ++run.lines;
    }
    run.next = q;
    return run;
}

#ifdef KESTRUNE_ARMOR_AVX2
// The same, 32 characters at a time (W. Muła's and A. Klomp's nibble tables): a character is
// Base64 when the bits its low and its high nibble select have none in common, and its value
// is the character plus an offset its high nibble picks ('/' set apart). Then each group's four
// 6-bit values are packed into three bytes by two multiply-adds and a shuffle, and the two
// halves' 12 bytes put together.
__attribute__((target("avx2"))) LineRun decodeLinesAvx2(const char* q, const char* end,
                                                        std::uint8_t* out) {
    // The three tables below are the nibble lookups described above; they must change together.
    const __m256i lowNibbleBits =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highNibbleBits =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsets =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    // maddubs multiplies each byte pair by 64 and 1, joining two 6-bit values into 12 bits.
    const __m256i pairWeights = _mm256_set1_epi32(0x01400140);
    // madd weights each 16-bit pair by 4096 and 1, joining two 12-bit values into 24 bits per
    // 32-bit lane.
    const __m256i groupWeights = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // After the shuffle, each 128-bit half holds 12 bytes in lanes 0 to 2. This permute puts
    // halves 0-2 and 4-6 next to each other as 24 bytes. The last 8 bytes of each 32-byte store
    // are junk, which the next store or the caller's slack covers: the second store reaches out +
    // 24 + 32 = out + 56.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    LineRun run;
    while (end - q > static_cast<std::ptrdiff_t>(kArmorLineLength) && !run.lfMayFollow) {
        __m256i invalid = _mm256_setzero_si256();
        for (int i = 0; i < 2; ++i) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * i));
            const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), mask2F);
            const __m256i low = _mm256_and_si256(c, mask2F);
            invalid = _mm256_or_si256(invalid,
                                      _mm256_and_si256(_mm256_shuffle_epi8(lowNibbleBits, low),
                                                       _mm256_shuffle_epi8(highNibbleBits, high)));
            const __m256i offset =
                _mm256_shuffle_epi8(offsets, _mm256_add_epi8(_mm256_cmpeq_epi8(c, mask2F), high));
            const __m256i values = _mm256_add_epi8(c, offset);
            const __m256i pairs = _mm256_maddubs_epi16(values, pairWeights);  // a << 6 | b
            const __m256i groups = _mm256_madd_epi16(pairs, groupWeights);    // ab << 12 | cd
            const __m256i bytes =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), halves);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24 * i), bytes);
        }
        // testz is true only when no character of either 32-byte half failed the nibble test.
        if (!_mm256_testz_si256(invalid, invalid) || !passLineEnd(q, end, run)) {
            break;
        }
        // Advances only for accepted lines, so a rejected line's bytes are overwritten or trimmed.
        out += kArmorBytesPerLine;
        ++run.lines;
    }
    run.next = q;
    return run;
}
#endif

using LineRunDecoder = LineRun (*)(const char*, const char*, std::uint8_t*);

LineRunDecoder lineRunDecoder() {
#ifdef KESTRUNE_ARMOR_AVX2
    // Chosen once, at the first call, and kept for the life of the process.
    static const LineRunDecoder chosen =
        __builtin_cpu_supports("avx2") ? decodeLinesAvx2 : decodeLinesScalar;
    return chosen;
#else
    return decodeLinesScalar;
#endif
}

// p[0] is the lowest byte; bytes 01 02 read as 0x0201, matching how finish writes the check line.
std::uint64_t littleEndian(const std::uint8_t* p, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | p[i];
    return value;
}

}  // namespace

std::string_view ArmorErrorText(ArmorError error) {
    switch (error) {
        case ArmorError::None:
            return "no error";
        case ArmorError::NoBlock:
            return "no '-----BEGIN KESTRUNE BLOCK-----' line";
        case ArmorError::MissingEnd:
            return "missing '-----END KESTRUNE BLOCK-----' line";
        case ArmorError::SeveralBlocks:
            return "more than one block";
        case ArmorError::BadLineShape:
            return "Base64 lines must be 64 characters, only the last one shorter";
        case ArmorError::BadCharacter:
            return "a character that is not Base64";
        case ArmorError::BadPadding:
            return "bad Base64 padding";
        case ArmorError::NonZeroPadBits:
            return "Base64 padding bits that are not zero";
        case ArmorError::EmptyLine:
            return "an empty line inside the block";
        case ArmorError::LengthMismatch:
            return "the block's length differs from its check line: a line was lost or added";
        case ArmorError::ChecksumMismatch:
            return "the block's bytes differ from its check line: a line was changed or moved";
        case ArmorError::BadCheckLine:
            return "a damaged check line, or Base64 after it";
    }
    // Reached only for a value outside the enum's named cases.
    return "unknown error";
}

// Printable ASCII is shown quoted; anything else is shown as U+ and at least four hex digits, e.g.
// a tab as U+0009.
std::string ArmorCharacterText(char32_t character) {
    if (character >= 0x20 && character < 0x7F) {
        return std::string("'") + static_cast<char>(character) + "'";
    }
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
    return text;
}

std::string ArmorBlock(std::span<const std::uint8_t> block) {
    std::string text;
    // Reserves BEGIN, END, the check word, three line ends, the Base64 characters, one line end
    // per 64 of them, and one more for rounding. For 48 bytes: (48 + 2) / 3 * 4 = 64 characters,
    // then 64 * 65 / 64 = 65.
    text.reserve(kArmorBeginLine.size() + kArmorEndLine.size() + kCheckWordLength + 3 +
                 (block.size() + 2) / 3 * 4 * (kArmorLineLength + 1) / kArmorLineLength + 1);
    ArmorEncoder encoder;
    encoder.add(block, text);
    encoder.finish(text);
    return text;
}

// Puts out the BEGIN line at most once, even when add is never called, so an empty block still
// gets BEGIN, a check line and END.
void ArmorEncoder::beginOnce(std::string& out) {
    if (!m_begun) {
        out += kArmorBeginLine;
        out += '\n';
        m_begun = true;
    }
}

// Length and CRC take all bytes before they are cut into lines. For example, with 40 bytes pending
// and 20 added, 8 complete a line and 12 stay pending.
void ArmorEncoder::add(std::span<const std::uint8_t> bytes, std::string& out) {
    beginOnce(out);
    m_length += bytes.size();
    m_crc.update(bytes);
    if (!m_pending.empty()) {
        const std::size_t take = std::min(kArmorBytesPerLine - m_pending.size(), bytes.size());
        m_pending.insert(m_pending.end(), bytes.begin(),
                         bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (m_pending.size() < kArmorBytesPerLine) {
            return;
        }
        AppendBase64(m_pending, out);
        out += '\n';
        m_pending.clear();
    }
    while (bytes.size() >= kArmorBytesPerLine) {
        AppendBase64(bytes.first(kArmorBytesPerLine), out);
        out += '\n';
        bytes = bytes.subspan(kArmorBytesPerLine);
    }
    // What stays here is always fewer than 48 bytes; only finish puts out a short, padded line.
    m_pending.assign(bytes.begin(), bytes.end());
}

void ArmorEncoder::finish(std::string& out) {
    beginOnce(out);
    if (!m_pending.empty()) {
        AppendBase64(m_pending, out);
        out += '\n';
        m_pending.clear();
    }
    // Holds 8 bytes of length and then 4 bytes of CRC, both little-endian. endCheckWord reads them
    // back in that order.
    std::array<std::uint8_t, kCheckBytes> check{};
    const std::uint32_t crc = m_crc.value();
    for (std::size_t i = 0; i < 8; ++i) check[i] = static_cast<std::uint8_t>(m_length >> (8 * i));
    for (std::size_t i = 0; i < 4; ++i) check[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    out += '=';
    AppendBase64(check, out);
    out += '\n';
    out += kArmorEndLine;
    out += '\n';
}

// The decoder runs in stages, each a small state machine fed one byte or character at a time,
// so that a piece may end anywhere: UTF-16 to UTF-8, quoted-printable, UTF-8 and line ends, and
// the lines and words of the armor. Whole 64-character lines of plain armor, nearly all of a
// large block, skip the stages (fastLines).

ArmorError ArmorDecoder::add(std::string_view text, std::vector<std::uint8_t>& out) {
    // The first error is sticky: later pieces are ignored and the same error is returned.
    if (m_error != ArmorError::None) {
        return m_error;
    }
    // After the first block ends, the bytes of later copies go to m_scratch, which is cleared each
    // call. Their CRC has already been taken by flushCrc, so memory stays bounded by one piece.
    m_out = m_blocks == 0 ? &out : &m_scratch;
    if (m_blocks > 0) {
        m_scratch.clear();
    }
    // Bytes the caller already had in out are left out of the CRC and length; only those this call
    // appends are counted.
    m_crcFrom = m_out->size();
    if (m_encoding == Encoding::Unknown) {
        // The first two bytes decide the encoding, and a one-byte first piece is held until the
        // next call. Without a UTF-16 byte-order mark, the held bytes are fed as UTF-8 before the
        // rest.
        const std::size_t take = std::min(text.size(), 2 - m_head.size());
        m_head.append(text.substr(0, take));
        text.remove_prefix(take);
        if (m_head.size() < 2) {
            return m_error;
        }
        if (m_head == "\xFF\xFE") {
            m_encoding = Encoding::Utf16Le;
        } else if (m_head == "\xFE\xFF") {
            m_encoding = Encoding::Utf16Be;
        } else {
            m_encoding = Encoding::Utf8;
            feed(m_head.data(), m_head.data() + m_head.size());
        }
        m_head.clear();
    }
    if (m_encoding == Encoding::Utf8) {
        feed(text.data(), text.data() + text.size());
    } else {
        utf16Units(text);
    }
    // Done once per call so that CRC and length cover this call's output before the caller may
    // clear the vector.
    flushCrc();
    return m_error;
}

ArmorError ArmorDecoder::finish(std::vector<std::uint8_t>& out) {
    if (m_error != ArmorError::None) {
        return m_error;
    }
    m_out = m_blocks == 0 ? &out : &m_scratch;
    m_crcFrom = m_out->size();
    finishInput();
    flushCrc();
    return m_error;
}

// Settles each held partial state as if the text ended: an odd UTF-16 byte or lone high surrogate
// gives U+FFFD, a held '=' is judged as at a line end, and a cut UTF-8 sequence gives U+FFFD.
void ArmorDecoder::finishInput() {
    if (m_encoding == Encoding::Unknown) {
        m_encoding = Encoding::Utf8;
        feed(m_head.data(), m_head.data() + m_head.size());
    }
    if (m_utf16Odd >= 0 || m_highSurrogate != 0) {
        m_utf16Odd = -1;
        m_highSurrogate = 0;
        m_converted.clear();
        appendUtf8(0xFFFD, m_converted);
        feed(m_converted.data(), m_converted.data() + m_converted.size());
    }
    if (!m_qpHeld.empty()) {
        // The text ends: what was held is decided as at the end of a line.
        qpByte('\n');
    }
    if (m_utf8Left > 0) {
        m_utf8Left = 0;
        codePoint(0xFFFD);
    }
    if (m_error != ArmorError::None) {
        return;
    }
    // A marker that ends the text with no line end still begins a block. The block then has no
    // END, so this gives MissingEnd, or SeveralBlocks if a block already ended.
    if (m_state != State::Body && m_match == kArmorBeginLine.size()) {
        beginMatched();
    }
    if (m_state == State::Before) {
        fail(ArmorError::NoBlock);
    } else if (m_state == State::Body) {
        fail(ArmorError::MissingEnd);
    }
}

std::size_t ArmorDecoder::errorLine() const {
    // NoBlock and MissingEnd belong to the whole text, so no line is reported for them; with no
    // error the result is also 0.
    const bool atALine = m_error != ArmorError::None && m_error != ArmorError::NoBlock &&
                         m_error != ArmorError::MissingEnd;
    return atALine ? m_errorLine : 0;
}

char32_t ArmorDecoder::errorCharacter() const {
    return m_error == ArmorError::BadCharacter ? m_errorCharacter : 0;
}

bool ArmorDecoder::checked() const {
    return m_error == ArmorError::None && m_checked;
}

bool ArmorDecoder::begun() const {
    return m_beginLine != 0;
}

// Keeps only the first error. Any error inside a second block becomes SeveralBlocks at that
// block's BEGIN line, and length or CRC mismatches point at the check line.
void ArmorDecoder::fail(ArmorError error, char32_t character) {
    if (m_error != ArmorError::None) {
        return;
    }
    m_errorLine = m_line;
    m_errorCharacter = character;
    if (m_blocks > 0 && (m_state == State::Body || error == ArmorError::MissingEnd)) {
        // Whatever is wrong with a second block, it is not the first one again.
        error = ArmorError::SeveralBlocks;
        m_errorLine = m_blockBeginLine;
    } else if (error == ArmorError::LengthMismatch || error == ArmorError::ChecksumMismatch) {
        m_errorLine = m_checkLine;
    }
    m_error = error;
}

void ArmorDecoder::flushCrc() {
    // Counts only bytes past m_crcFrom, then moves it up, so calling it twice in a row adds
    // nothing.
    if (m_out != nullptr && m_out->size() > m_crcFrom) {
        const std::span<const std::uint8_t> added(m_out->data() + m_crcFrom,
                                                  m_out->size() - m_crcFrom);
        m_crc.update(added);
        m_length += added.size();
        m_crcFrom = m_out->size();
    }
}

// Each pair of bytes is one unit in the order the byte-order mark gave. A high surrogate waits in
// m_highSurrogate across calls. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; an
// unpaired surrogate gives U+FFFD.
void ArmorDecoder::utf16Units(std::string_view bytes) {
    std::size_t at = 0;
    m_converted.clear();
    const auto unit = [&](std::uint8_t first, std::uint8_t second) -> char32_t {
        return m_encoding == Encoding::Utf16Le ? char32_t(second) << 8 | first
                                               : char32_t(first) << 8 | second;
    };
    const auto take = [&](char32_t u) {
        if (m_highSurrogate != 0) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                appendUtf8(0x10000 + ((m_highSurrogate - 0xD800) << 10) + (u - 0xDC00),
                           m_converted);
                m_highSurrogate = 0;
                return;
            }
            appendUtf8(0xFFFD, m_converted);
            m_highSurrogate = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) {
            m_highSurrogate = u;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(0xFFFD, m_converted);
        } else {
            appendUtf8(u, m_converted);
        }
    };
    // An odd byte held from the last piece pairs with this piece's first byte.
    if (m_utf16Odd >= 0 && !bytes.empty()) {
        take(unit(static_cast<std::uint8_t>(m_utf16Odd), static_cast<std::uint8_t>(bytes[0])));
        m_utf16Odd = -1;
        at = 1;
    }
    for (; at + 1 < bytes.size(); at += 2) {
        take(unit(static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 1])));
    }
    if (at < bytes.size()) {
        // A trailing odd byte waits for the next piece; -1 in m_utf16Odd means none is held.
        m_utf16Odd = static_cast<std::uint8_t>(bytes[at]);
    }
    feed(m_converted.data(), m_converted.data() + m_converted.size());
}

void ArmorDecoder::feed(const char* p, const char* end) {
    while (p < end && m_error == ArmorError::None) {
        // The fast path is taken only at the start of a fresh line in a block with nothing held in
        // any stage. There the next 65 characters can only be a whole plain line. Otherwise one
        // byte goes through the stages.
        if (m_state == State::Body && m_word == Word::None && !m_lineHasText &&
            m_wordsOnLine == 0 && m_afterLastLine == ArmorError::None && !m_haveCheck &&
            m_qpHeld.empty() && m_utf8Left == 0 && !m_skipLf && fastLines(p, end)) {
            continue;
        }
        qpByte(static_cast<unsigned char>(*p++));
    }
}

bool ArmorDecoder::fastLines(const char*& p, const char* end) {
    // Counts how many 65-character lines could fit. 1000 characters give room 15, so the vector
    // grows to base + 720 + 32 before trimming.
    const std::size_t room = static_cast<std::size_t>(end - p) / (kArmorLineLength + 1);
    if (room == 0) {
        return false;
    }
    // Room for the vector decoder's writes past the last line.
    constexpr std::size_t kSlack = 32;
    std::vector<std::uint8_t>& out = *m_out;
    const std::size_t base = out.size();
    const std::size_t needed = base + room * kArmorBytesPerLine + kSlack;
    if (out.capacity() < needed) {
        // At least doubling keeps repeated calls on a growing block from reallocating each time.
        out.reserve(std::max(needed, 2 * out.capacity()));
    }
    out.resize(needed);
    const LineRun run = lineRunDecoder()(p, end, out.data() + base);
    // Trims the vector back to the lines actually accepted, dropping the slack and any rejected
    // line's bytes.
    out.resize(base + run.lines * kArmorBytesPerLine);
    p = run.next;
    m_skipLf = run.lfMayFollow;
    m_line += run.lines;
    // The next byte begins a line, so a '=' there starts a word, as a check line would.
    m_qpWordStart = true;
    return run.lines > 0;
}

// Quoted-printable. Outside a block it is decoded only after a mail part says so; inside, an
// escape that plain armor cannot hold says so too: '=' and two hex digits in a Base64 line, a
// first word that starts "=XX" and is not a check line, or a '=' ending a line where no padding
// can stand.
void ArmorDecoder::qpByte(unsigned char byte) {
    if (m_error != ArmorError::None) {
        return;
    }
    // With nothing held, a '=' is held when quoted-printable is known or inside a block. In a
    // block it may be padding, a check line or an escape, and only later bytes tell which.
    if (m_qpHeld.empty()) {
        if (byte == '=' && (m_qp || m_state == State::Body)) {
            m_qpHeld = "=";
            m_qpHeldAtWordStart = m_qpWordStart;
            m_qpWordStart = false;
            return;
        }
        // The next byte starts a word only after a byte that is neither Base64 nor '=', such as a
        // blank or line end.
        m_qpWordStart = !isBase64(byte) && byte != '=';
        textByte(byte);
        return;
    }
    // Replays the held bytes either through quoted-printable decoding, which from then on stays
    // on, or as plain text. It then handles the byte that decided.
    const auto release = [&](bool decodeAsQp, unsigned char next) {
        const std::string held = std::move(m_qpHeld);
        m_qpHeld.clear();
        if (decodeAsQp) {
            m_qp = true;
            for (const char c : held) qpByte(static_cast<unsigned char>(c));
        } else {
            for (const char c : held) {
                m_qpWordStart = !isBase64(static_cast<unsigned char>(c)) && c != '=';
                textByte(static_cast<unsigned char>(c));
            }
        }
        qpByte(next);
    };
    // Joins the two lines: the line count still advances for error lines, and a CR arms m_skipLf
    // so the LF of a CRLF is dropped.
    const auto softBreak = [&](unsigned char lineEnd) {
        m_qp = true;
        m_qpHeld.clear();
        m_qpWordStart = false;
        m_skipLf = lineEnd == '\r';
        onSoftBreak();
    };
    const bool lineEnd = byte == '\n' || byte == '\r';
    const bool blank = byte == ' ' || byte == '\t';

    if (m_qp) {
        if (m_qpHeld.size() == 1) {
            if (hexValue(byte) >= 0 || blank) {
                m_qpHeld += static_cast<char>(byte);
            } else if (lineEnd) {
                softBreak(byte);
            } else {
                m_qpHeld.clear();
                m_qpWordStart = false;
                textByte('=');  // not an escape: the character itself, as mail readers show it
                qpByte(byte);
            }
            return;
        }
        // Held "=X" where X is a hex digit. A second hex digit makes a decoded byte; anything else
        // puts out '=' and X as they are and reprocesses the byte.
        if (m_qpHeld[1] != ' ' && m_qpHeld[1] != '\t') {  // "=X"
            const int high = hexValue(static_cast<unsigned char>(m_qpHeld[1]));
            const int low = hexValue(byte);
            if (low >= 0) {
                m_qpHeld.clear();
                const auto decoded = static_cast<unsigned char>(high << 4 | low);
                m_qpWordStart = !isBase64(decoded) && decoded != '=';
                textByte(decoded);
            } else {
                const char second = m_qpHeld[1];
                m_qpHeld.clear();
                textByte('=');
                textByte(static_cast<unsigned char>(second));
                qpByte(byte);
            }
            return;
        }
        // '=' and blanks: a soft line break if the line ends here.
        if (lineEnd) {
            softBreak(byte);
        } else if (blank && m_qpHeld.size() < kMaxSoftBreakBlanks) {
            m_qpHeld += static_cast<char>(byte);
        } else {
            const std::string held = std::move(m_qpHeld);
            m_qpHeld.clear();
            for (const char c : held) textByte(static_cast<unsigned char>(c));
            qpByte(byte);
        }
        return;
    }

    // Not known to be quoted-printable: plain armor unless what follows the '=' shows otherwise.
    const bool startsWithEscape = m_qpHeld.size() >= 3 &&
                                  hexValue(static_cast<unsigned char>(m_qpHeld[1])) >= 0 &&
                                  hexValue(static_cast<unsigned char>(m_qpHeld[2])) >= 0;
    if (m_qpHeldAtWordStart) {
        // A check line ("=" and 16 Base64 characters), or quoted-printable ("=3D" and 16, "=20",
        // "=C2=A0" of an indentation).
        const bool wordByte = isBase64(byte) || byte == '=';
        if (wordByte && m_qpHeld.size() < kQuotedCheckWordLength + 1) {
            m_qpHeld += static_cast<char>(byte);
            // A check word is '=' and 16 Base64 characters with no further '=', so up to 17
            // characters it is held unjudged.
            const bool couldBeCheck = m_qpHeld.size() <= kCheckWordLength && byte != '=';
            if (couldBeCheck) {
                return;
            }
            // Beyond 17 characters, or at a second '=', only a leading "=XY" escape makes this
            // quoted-printable. Otherwise the word goes on as plain armor for bodyCharacter to
            // judge.
            const bool escape = hexValue(static_cast<unsigned char>(m_qpHeld[1])) >= 0 &&
                                m_qpHeld.size() >= 3 &&
                                hexValue(static_cast<unsigned char>(m_qpHeld[2])) >= 0;
            if (!escape) {
                const std::string held = std::move(m_qpHeld);
                m_qpHeld.clear();
                for (const char c : held) {
                    m_qpWordStart = !isBase64(static_cast<unsigned char>(c)) && c != '=';
                    textByte(static_cast<unsigned char>(c));
                }
                return;
            }
            // "=3D" and 16 characters is 19 long; the word must end there to be a quoted check
            // line. A 20th word byte falls through to plain quoted-printable decoding.
            if (m_qpHeld.size() <= kQuotedCheckWordLength && byte != '=' &&
                m_qpHeld.starts_with("=3D")) {
                return;  // may still be a quoted check line; the word's end decides
            }
            const std::string held = std::move(m_qpHeld);
            m_qpHeld.clear();
            m_qp = true;
            for (const char c : held) qpByte(static_cast<unsigned char>(c));
            return;
        }
        // The word ended. A plain check line is exactly 17 characters and stays plain. A
        // 19-character "=3D..." word starts with an escape and is decoded, turning "=3D" into '='.
        const bool plainCheck = m_qpHeld.size() == kCheckWordLength;
        release(!plainCheck && startsWithEscape, byte);
        return;
    }
    // Inside a Base64 word.
    if (m_qpHeld.size() == 1) {
        if (hexValue(byte) >= 0) {
            m_qpHeld += static_cast<char>(byte);
            return;
        }
        // With fewer than 3 characters of the group before it, a lone '=' at line end cannot be
        // padding, so it must be a soft line break.
        if (lineEnd && m_word == Word::Data && m_quadLength != 3) {
            softBreak(byte);  // no single '=' of padding can stand here
            return;
        }
        release(false, byte);
        return;
    }
    // Held "=X": a second hex digit makes an escape; anything else releases both as plain text.
    release(hexValue(byte) >= 0, byte);  // "=X" and a second hex digit: an escape
}

void ArmorDecoder::textByte(unsigned char byte) {
    if (m_error != ArmorError::None) {
        return;
    }
    // Drops the LF of a CRLF, including one split across pieces or left by the fast path.
    if (m_skipLf) {
        m_skipLf = false;
        if (byte == '\n') {
            return;
        }
    }
    if (m_utf8Left > 0) {
        if ((byte & 0xC0) == 0x80) {
            m_utf8Code = m_utf8Code << 6 | (byte & 0x3F);
            if (--m_utf8Left == 0) {
                const char32_t c = m_utf8Code;
                // Two-byte overlong forms never get here because C0 and C1 are not accepted as
                // lead bytes. Three- and four-byte overlongs, surrogates and values above U+10FFFF
                // become U+FFFD.
                const bool overlong =
                    (m_utf8Length == 3 && c < 0x800) || (m_utf8Length == 4 && c < 0x10000);
                const bool invalid = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
                codePoint(overlong || invalid ? 0xFFFD : c);
            }
            return;
        }
        // A sequence cut short gives U+FFFD, and the byte that cut it is then read afresh.
        m_utf8Left = 0;
        codePoint(0xFFFD);
    }
    if (byte < 0x80) {
        switch (byte) {
            case '\n':
                onLineEnd();
                return;
            case '\r':
                m_skipLf = true;
                onLineEnd();
                return;
            case ' ':
            case '\t':
            case '\f':
            case '\v':
                onBlank(byte);
                return;
            default:
                onCharacter(byte);
                return;
        }
    }
    // Lead bytes C2-DF, E0-EF and F0-F4 start 2-, 3- and 4-byte sequences. Any other byte at or
    // above 0x80 gives U+FFFD.
    if (byte >= 0xC2 && byte <= 0xDF) {
        m_utf8Code = byte & 0x1F;
        m_utf8Left = m_utf8Length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
        m_utf8Code = byte & 0x0F;
        m_utf8Left = m_utf8Length = 3;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        m_utf8Code = byte & 0x07;
        m_utf8Left = m_utf8Length = 4;
    } else {
        codePoint(0xFFFD);
        return;
    }
    // The lead byte counts as one of the sequence's bytes.
    --m_utf8Left;
}

void ArmorDecoder::codePoint(char32_t c) {
    if (m_error != ArmorError::None) {
        return;
    }
    // The Unicode line and paragraph separators end lines. No-break, typographic and ideographic
    // spaces count as blanks.
    if (c == 0x2028 || c == 0x2029) {
        onLineEnd();
    } else if (c == 0x200B || c == 0xFEFF) {
        // Zero-width: nothing the user sees, whether a byte-order mark or a break hint.
    } else if (c == 0xA0 || (c >= 0x2000 && c <= 0x200A) || c == 0x3000) {
        onBlank(c);
    } else {
        onCharacter(c);
    }
}

void ArmorDecoder::onLineEnd() {
    if (m_state == State::Body) {
        endWord();
        // An empty or blank-only line inside a block is an error, which also catches a block whose
        // lines were split apart.
        if (m_error == ArmorError::None && m_state == State::Body && !m_lineHasText) {
            fail(ArmorError::EmptyLine);
        }
        if (m_error != ArmorError::None) {
            return;
        }
    } else {
        if (m_match == kArmorBeginLine.size()) {
            beginMatched();
        } else {
            // A mail part's header says how its body is written.
            std::string_view line = m_headerLine;
            while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
            if (line.starts_with(kTransferEncoding)) {
                line.remove_prefix(kTransferEncoding.size());
                while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
                // Any transfer-encoding header sets the mode, so a header naming another encoding
                // turns quoted-printable off again.
                m_qp = line == kQuotedPrintable;
            }
        }
        m_match = 0;
        m_headerLine.clear();
    }
    ++m_line;
    m_lineHasText = false;
    // Words and blanks are counted per line; bodyCharacter uses them to allow lines joined by one
    // blank.
    m_wordsOnLine = 0;
    m_blanks = 0;
}

// Only counts the line, so a Base64 word split by a soft break goes on as the same word.
void ArmorDecoder::onSoftBreak() {
    ++m_line;
}

void ArmorDecoder::onBlank(char32_t c) {
    if (m_state != State::Body) {
        outsideCharacter(' ');
        return;
    }
    // Marker words keep their blanks as ' ' so that the BEGIN and END lines match character by
    // character.
    if (m_word == Word::Marker) {
        bodyCharacter(' ');
        return;
    }
    // Blanks end a word; m_blanks counts them and m_blank keeps the last one to name in an error.
    endWord();
    ++m_blanks;
    m_blank = c;
}

void ArmorDecoder::onCharacter(char32_t c) {
    if (m_state == State::Body) {
        bodyCharacter(c);
    } else {
        outsideCharacter(c);
    }
}

void ArmorDecoder::outsideCharacter(char32_t c) {
    // Records the first line with text other than blanks. LooksArmored rejects input whose first
    // such line holds control characters or U+FFFD.
    if (c != ' ' && m_firstTextLine == 0) {
        m_firstTextLine = m_line;
    }
    if (m_firstTextLine == m_line && (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD)) {
        m_firstLineBinary = true;
    }
    if (m_match == kArmorBeginLine.size()) {
        if (c == ' ') {
            beginMatched();  // the block goes on after a blank, as chat programs join lines
            m_lineHasText = true;
            return;
        }
        // Text after a full marker on the same line means this match fails; the failure entry at
        // index size() keeps any overlap for a later match.
        m_match = kBeginFailure[m_match];  // more text on the line: not a marker
    }
    // Non-ASCII characters become '\0', which breaks any partial match.
    const char ascii = c < 0x80 ? static_cast<char>(c) : '\0';
    while (m_match > 0 && kArmorBeginLine[m_match] != ascii) m_match = kBeginFailure[m_match];
    if (kArmorBeginLine[m_match] == ascii) {
        ++m_match;
    }
    if (m_headerLine.size() < kMaxHeaderLine) {
        // The header copy is lowered and has tabs turned into spaces; non-ASCII characters stay as
        // '\0' and so never match.
        m_headerLine += ascii >= 'A' && ascii <= 'Z' ? static_cast<char>(ascii - 'A' + 'a')
                                                     : (ascii == '\t' ? ' ' : ascii);
    }
}

void ArmorDecoder::beginMatched() {
    m_match = 0;
    m_state = State::Body;
    // m_beginLine keeps the first block's line for begun() and LooksArmored. m_blockBeginLine
    // follows each block for error reports.
    if (m_beginLine == 0) {
        m_beginLine = m_line;
    }
    m_blockBeginLine = m_line;
    // Bytes already decoded are counted before length and CRC restart, so each block's check line
    // covers that block alone.
    flushCrc();
    m_length = 0;
    m_crc = Crc32();
    m_word = Word::None;
    m_quad = 0;
    m_quadLength = 0;
    m_padding = 0;
    m_afterLastLine = ArmorError::None;
    m_haveCheck = false;
    m_wordsOnLine = 0;
    m_blanks = 0;
}

void ArmorDecoder::bodyCharacter(char32_t c) {
    switch (m_word) {
        case Word::Data:
            dataCharacter(c);
            return;
        case Word::Check:
            // A check word takes at most 17 characters, all Base64 after the '='.
            if (!isBase64(c) || m_wordLength >= kCheckWordLength) {
                fail(ArmorError::BadCheckLine);
                return;
            }
            m_wordText[m_wordLength++] = static_cast<char>(c);
            return;
        case Word::Marker: {
            // Bit 1 means the word can still be END and bit 2 that it can still be BEGIN; each
            // character clears what it no longer fits. A full END closes the block, and a full
            // BEGIN inside a block is a second block.
            const std::size_t at = m_wordLength++;
            const char ascii = c < 0x80 ? static_cast<char>(c) : '\0';
            if ((m_markers & 1) != 0 &&
                (at >= kArmorEndLine.size() || kArmorEndLine[at] != ascii)) {
                m_markers &= ~1;
            }
            if ((m_markers & 2) != 0 &&
                (at >= kArmorBeginLine.size() || kArmorBeginLine[at] != ascii)) {
                m_markers &= ~2;
            }
            if (m_markers == 0) {
                fail(ArmorError::BadCharacter, '-');
            } else if ((m_markers & 1) != 0 && m_wordLength == kArmorEndLine.size()) {
                m_word = Word::None;
                endBlock();
            } else if ((m_markers & 2) != 0 && m_wordLength == kArmorBeginLine.size()) {
                fail(ArmorError::SeveralBlocks);
            }
            return;
        }
        case Word::None:
            break;
    }
    // Leading '>' signs of reply quoting are skipped, one at a time, before the line's first word.
    if (c == '>' && m_wordsOnLine == 0) {
        return;  // reply quoting
    }
    // A second word on a line is a joined line and must follow exactly one blank; endWord resets
    // m_blanks to 0 at the first blank, which then counts it as 1.
    if (m_wordsOnLine > 0 && m_blanks != 1) {
        fail(ArmorError::BadCharacter, m_blank);  // lines are joined by one blank, no more
        return;
    }
    m_lineHasText = true;
    m_wordLine = m_line;
    m_wordLength = 0;
    if (isBase64(c)) {
        // Once a short or padded line marked the last data line, more data fails with that reason.
        // When it is joined on the same line, the blank before it is reported instead.
        if (m_haveCheck) {
            fail(ArmorError::BadCheckLine);
        } else if (m_afterLastLine != ArmorError::None) {
            // Only the check line and END may follow the last line; on the same line, the
            // blank before this word cannot have joined two lines.
            if (m_wordsOnLine > 0) {
                fail(ArmorError::BadCharacter, m_blank);
            } else {
                fail(m_afterLastLine);
            }
        } else {
            ++m_wordsOnLine;
            m_word = Word::Data;
            dataCharacter(c);
        }
    } else if (c == '=') {
        if (m_haveCheck) {
            fail(ArmorError::BadCheckLine);
            return;
        }
        ++m_wordsOnLine;
        m_word = Word::Check;
        m_wordText[m_wordLength++] = '=';
    } else if (c == '-') {
        ++m_wordsOnLine;
        m_word = Word::Marker;
        m_markers = 3;
        m_wordLength = 1;
    } else {
        fail(ArmorError::BadCharacter, c);
    }
}

void ArmorDecoder::dataCharacter(char32_t c) {
    // A word longer than 64 characters cannot be one armor line.
    if (m_wordLength == kArmorLineLength) {
        fail(ArmorError::BadLineShape);
        return;
    }
    if (c == '=') {
        // Padding may stand only third or fourth in a group of four, and only '=' may follow a
        // '='.
        if (m_quadLength < 2 || (m_padding > 0 && m_quadLength == 0)) {
            fail(ArmorError::BadPadding);
            return;
        }
        ++m_padding;
    } else if (!isBase64(c)) {
        fail(ArmorError::BadCharacter, c);
        return;
    } else if (m_padding > 0) {
        fail(ArmorError::BadPadding);
        return;
    } else {
        m_quad = m_quad << 6 | Base64DecodeTable()[c];
    }
    ++m_wordLength;
    if (++m_quadLength < 4) {
        return;
    }
    std::vector<std::uint8_t>& out = *m_out;
    // A padded group holds fewer bits in m_quad, hence the shifts. "QQ==" gives 16 << 6 | 16 =
    // 0x410; its low 4 bits are zero, and 0x410 >> 4 = 0x41.
    if (m_padding == 0) {
        out.push_back(static_cast<std::uint8_t>(m_quad >> 16));
        out.push_back(static_cast<std::uint8_t>(m_quad >> 8));
        out.push_back(static_cast<std::uint8_t>(m_quad));
    } else if (m_padding == 1) {
        if ((m_quad & 0x3) != 0) {
            fail(ArmorError::NonZeroPadBits);
            return;
        }
        out.push_back(static_cast<std::uint8_t>(m_quad >> 10));
        out.push_back(static_cast<std::uint8_t>(m_quad >> 2));
    } else {
        if ((m_quad & 0xF) != 0) {
            fail(ArmorError::NonZeroPadBits);
            return;
        }
        out.push_back(static_cast<std::uint8_t>(m_quad >> 4));
    }
    m_quad = 0;
    m_quadLength = 0;
}

void ArmorDecoder::endWord() {
    switch (m_word) {
        case Word::None:
            return;
        case Word::Data:
            endDataWord();
            break;
        case Word::Check:
            endCheckWord();
            break;
        case Word::Marker:
            // A marker word cut short by a blank or line end matches neither marker.
            fail(ArmorError::BadCharacter, '-');
            break;
    }
    m_word = Word::None;
    m_blanks = 0;
}

void ArmorDecoder::endDataWord() {
    // A data word whose length is not a multiple of 4 has a group left open.
    if (m_quadLength != 0) {
        fail(ArmorError::BadPadding);
        return;
    }
    // A padded or short word must be the block's last data line; a full 64-character unpadded word
    // expects more lines.
    if (m_padding > 0) {
        m_afterLastLine = ArmorError::BadPadding;
    } else if (m_wordLength < kArmorLineLength) {
        m_afterLastLine = ArmorError::BadLineShape;
    }
    m_padding = 0;
}

void ArmorDecoder::endCheckWord() {
    std::vector<std::uint8_t> check;
    // The 16 characters after '=' must decode to exactly 12 bytes: 8 of length and then 4 of CRC,
    // little-endian, as ArmorEncoder::finish writes them.
    if (m_wordLength != kCheckWordLength ||
        AppendDecodedBase64(std::string_view(m_wordText.data() + 1, kCheckWordLength - 1), check) !=
            Base64Error::None ||
        check.size() != kCheckBytes) {
        fail(ArmorError::BadCheckLine);
        return;
    }
    m_haveCheck = true;
    m_checkLine = m_wordLine;
    m_checkLength = littleEndian(check.data(), 8);
    m_checkCrc = static_cast<std::uint32_t>(littleEndian(check.data() + 8, 4));
}

void ArmorDecoder::endBlock() {
    flushCrc();
    const std::uint32_t crc = m_crc.value();
    // With no check line, a block is accepted unchecked; checked() then reports false unless
    // another copy had one.
    if (m_haveCheck && m_checkLength != m_length) {
        fail(ArmorError::LengthMismatch);
        return;
    }
    if (m_haveCheck && m_checkCrc != crc) {
        fail(ArmorError::ChecksumMismatch);
        return;
    }
    if (m_blocks == 0) {
        m_firstLength = m_length;
        m_firstCrc = crc;
        m_checked = m_haveCheck;
        // The bytes of any later block are only compared with these.
        m_out = &m_scratch;
        m_crcFrom = m_scratch.size();
    } else if (m_length != m_firstLength || crc != m_firstCrc) {
        fail(ArmorError::SeveralBlocks);
        return;
    } else {
        m_checked = m_checked || m_haveCheck;
    }
    ++m_blocks;
    m_state = State::After;
    m_match = 0;
    m_headerLine.clear();
}

// Decodes a whole text in one call. On error, the partial block is dropped and the error's line
// and character are returned.
DearmoredBlock DearmorBlock(std::string_view text) {
    DearmoredBlock result;
    ArmorDecoder decoder;
    decoder.add(text, result.block);
    result.error = decoder.finish(result.block);
    if (result.error != ArmorError::None) {
        result.line = decoder.errorLine();
        result.character = decoder.errorCharacter();
        result.block.clear();
    } else {
        result.checked = decoder.checked();
    }
    return result;
}

namespace {

// Runs decoder over input in small pieces until stop says it knows enough.
template <typename Stop>
void readUntil(ArmorDecoder& decoder, std::span<const std::uint8_t> input, Stop stop) {
    // stop is tested only between pieces, so up to 4096 bytes more than needed may be read;
    // decoded bytes are thrown away after each piece.
    constexpr std::size_t kPiece = 4096;
    std::vector<std::uint8_t> scratch;
    while (!input.empty() && !stop()) {
        const std::size_t size = std::min(kPiece, input.size());
        decoder.add(std::string_view(reinterpret_cast<const char*>(input.data()), size), scratch);
        scratch.clear();
        input = input.subspan(size);
    }
}

}  // namespace

// True once any BEGIN marker ends a line or the text, wherever it starts on that line.
bool HoldsArmorBeginLine(std::span<const std::uint8_t> text) {
    ArmorDecoder decoder;
    readUntil(decoder, text, [&] { return decoder.begun(); });
    // A marker at the very end of text ends its line.
    return decoder.begun() || decoder.m_match == kArmorBeginLine.size();
}

// True only when the first line with text is the BEGIN line, or the text ends with that marker on
// its first text line. That line must hold no control characters or U+FFFD, and reading stops once
// that line is passed.
bool LooksArmored(std::span<const std::uint8_t> input) {
    ArmorDecoder decoder;
    const auto pastFirstTextLine = [&] {
        return decoder.m_firstTextLine != 0 && decoder.m_line > decoder.m_firstTextLine;
    };
    readUntil(decoder, input, [&] { return decoder.begun() || pastFirstTextLine(); });
    if (decoder.m_firstLineBinary) {
        return false;
    }
    if (decoder.begun()) {
        return decoder.m_beginLine == decoder.m_firstTextLine;
    }
    return !pastFirstTextLine() && decoder.m_match == kArmorBeginLine.size();
}

}  // namespace kestrune
