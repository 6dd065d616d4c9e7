#pragma once

// The text form of a block, for mail and chat, shared by the window and the tool:
//
//   -----BEGIN KESTRUNE BLOCK-----
//   Base64 of the block, 64 characters a line (the last line may be shorter)
//   =Base64 of 12 bytes: the block's length (64 bits) and its CRC-32, both little-endian
//   -----END KESTRUNE BLOCK-----
//
// Written with LF line ends and a final LF. The check line makes a lost, added, swapped or changed
// line an error instead of other data; armor written before it existed has none and still opens,
// reported as not checked.
//
// Read strictly as to the Base64 (alphabet, padding, unused bits, 64-character lines with only the
// last one shorter) and as the user sees the text that a mail or chat program made of it:
// - UTF-8, or UTF-16 of either byte order when it starts with a byte-order mark;
// - CR LF, LF, CR, U+2028 and U+2029 end lines;
// - indentation, reply quoting ("> ", ">> ") and trailing blanks around lines, where blanks are
//   spaces, tabs, U+00A0, U+2000 to U+200A and U+3000; zero-width U+200B and U+FEFF are nothing;
// - quoted-printable ("=3D", "=20", soft line breaks) once the text shows it: a mail part's
//   "Content-Transfer-Encoding: quoted-printable", or inside the block an escape that plain armor
//   cannot hold;
// - lines joined by single blanks (as chat programs join them) are lines again, which only
//   64-character lines can be;
// - text before the BEGIN marker on its line and after the END marker on its line;
// - the same block twice (a mail's text and HTML parts) is read once.
// Two different blocks are refused as ambiguous rather than guessed at. Reading gives the whole
// block or an error, never part of a block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/crc32.h"

namespace kestrune {

inline constexpr std::string_view kArmorBeginLine = "-----BEGIN KESTRUNE BLOCK-----";
inline constexpr std::string_view kArmorEndLine = "-----END KESTRUNE BLOCK-----";
// Characters of Base64 on each full line, and the bytes they carry.
inline constexpr std::size_t kArmorLineLength = 64;
inline constexpr std::size_t kArmorBytesPerLine = kArmorLineLength / 4 * 3;

enum class ArmorError {
    None,
    NoBlock,         // no BEGIN line
    MissingEnd,      // a BEGIN line without an END line after it
    SeveralBlocks,   // more than one BEGIN line
    BadLineShape,    // an empty, overlong or short line that is not the last one
    BadCharacter,    // a character outside the Base64 alphabet
    BadPadding,      // padding missing, misplaced or followed by more lines
    NonZeroPadBits,  // the last character carries bits that no byte uses
    // Added with the check line; the values above keep their numbers.
    EmptyLine,         // an empty line between BEGIN and END
    LengthMismatch,    // the check line gives another length: a line was lost or added
    ChecksumMismatch,  // the check line gives another CRC-32: a line was changed or swapped
    BadCheckLine,      // a check line that is malformed or not the last line before END
};

// One English sentence fragment for error, such as "missing END line".
[[nodiscard]] std::string_view ArmorErrorText(ArmorError error);

// A character as an error names it: 'x' for printable ASCII, "U+00E4" otherwise.
[[nodiscard]] std::string ArmorCharacterText(char32_t character);

// The armored form of block, with LF line ends and a final LF.
[[nodiscard]] std::string ArmorBlock(std::span<const std::uint8_t> block);

// Writes the armored form of a block that arrives in pieces of any size; the text it appends is
// exactly what ArmorBlock gives for all the pieces together.
class ArmorEncoder {
public:
    // Appends the text for bytes to out (the BEGIN line first, on the first call).
    void add(std::span<const std::uint8_t> bytes, std::string& out);
    // Appends the rest: the last line and the END line. The encoder is then spent.
    void finish(std::string& out);

private:
    void beginOnce(std::string& out);

    std::vector<std::uint8_t> m_pending;  // fewer than kArmorBytesPerLine bytes
    std::uint64_t m_length = 0;
    Crc32 m_crc;
    bool m_begun = false;
};

class ArmorDecoder;
[[nodiscard]] bool HoldsArmorBeginLine(std::span<const std::uint8_t> text);
[[nodiscard]] bool LooksArmored(std::span<const std::uint8_t> input);

// Reads an armored block from text that arrives in pieces of any size, cut anywhere, in constant
// memory. Bytes come out as soon as their line is complete, before the check line can vouch for
// them, so a caller that must not keep a partial block (the window) uses DearmorBlock; one that
// writes to a file it replaces only on success streams.
class ArmorDecoder {
public:
    // Reads text and appends the bytes of complete lines to out. Returns the first error met, and
    // the same error on every later call.
    ArmorError add(std::string_view text, std::vector<std::uint8_t>& out);
    // At the end of the text: None when a whole block was read and nothing after it began a
    // different one.
    [[nodiscard]] ArmorError finish(std::vector<std::uint8_t>& out);

    // The line (from 1) where the error was found; 0 when there is none, or when the error is
    // about the whole text (NoBlock, MissingEnd). For a length or CRC mismatch, the check line.
    [[nodiscard]] std::size_t errorLine() const;
    // For BadCharacter, the character (U+FFFD for a byte that is not UTF-8); 0 otherwise.
    [[nodiscard]] char32_t errorCharacter() const;
    // After a successful finish: whether the block carried a check line that held. False for
    // armor written before check lines existed.
    [[nodiscard]] bool checked() const;
    // Whether a BEGIN line was read so far (the block may still be unfinished).
    [[nodiscard]] bool begun() const;

private:
    enum class State { Before, Body, After };
    enum class Word { None, Data, Check, Marker };

    friend bool HoldsArmorBeginLine(std::span<const std::uint8_t> text);
    friend bool LooksArmored(std::span<const std::uint8_t> input);

    void feed(const char* p, const char* end);
    bool fastLines(const char*& p, const char* end);
    void utf16Units(std::string_view bytes);
    void qpByte(unsigned char byte);
    void qpFlushHeld();
    void qpDecideWordStart(bool atBoundary);
    void textByte(unsigned char byte);
    void codePoint(char32_t c);
    void onLineEnd();
    void onSoftBreak();
    void onBlank(char32_t c);
    void onCharacter(char32_t c);
    void outsideCharacter(char32_t c);
    void beginMatched();
    void bodyCharacter(char32_t c);
    void dataCharacter(char32_t c);
    void endWord();
    void endDataWord();
    void endCheckWord();
    void endBlock();
    void fail(ArmorError error, char32_t character = 0);
    void flushCrc();
    void finishInput();

    // The text's encoding: decided from its first two bytes.
    enum class Encoding { Unknown, Utf8, Utf16Le, Utf16Be };
    Encoding m_encoding = Encoding::Unknown;
    std::string m_head;       // the first byte, while the second is awaited
    std::string m_converted;  // UTF-16 text as UTF-8, one piece at a time
    int m_utf16Odd = -1;      // a byte of a code unit cut by a piece's end
    char32_t m_highSurrogate = 0;

    // Quoted-printable.
    bool m_qp = false;
    std::string m_qpHeld;       // '=' and what follows it, until it is known what they are
    bool m_qpWordStart = true;  // the last byte was not Base64: a '=' here starts a word
    bool m_qpHeldAtWordStart = false;

    // UTF-8 and line ends.
    char32_t m_utf8Code = 0;
    int m_utf8Left = 0;
    int m_utf8Length = 0;
    bool m_skipLf = false;  // the last line ended with CR, whose LF may come next

    // Lines and words.
    std::size_t m_line = 1;
    State m_state = State::Before;
    std::size_t m_match = 0;   // characters of the BEGIN marker matched (outside a block)
    std::string m_headerLine;  // the start of a line outside a block, for the mail's headers
    std::size_t m_firstTextLine = 0;
    bool m_firstLineBinary = false;  // a control character or a byte that is not UTF-8 on it
    std::size_t m_beginLine = 0;     // the line of the first BEGIN marker
    std::size_t m_blockBeginLine = 0;
    bool m_lineHasText = false;
    std::size_t m_wordsOnLine = 0;
    std::size_t m_blanks = 0;  // blanks since the last word on this line
    char32_t m_blank = 0;
    Word m_word = Word::None;
    std::size_t m_wordLength = 0;
    std::size_t m_wordLine = 0;
    std::array<char, 24> m_wordText{};  // a check or marker word
    std::uint8_t m_markers = 0;         // which markers a '-' word may still be
    std::uint32_t m_quad = 0;
    int m_quadLength = 0;
    int m_padding = 0;
    ArmorError m_afterLastLine = ArmorError::None;  // set once the last data line was read
    std::size_t m_lastDataLine = 0;
    bool m_haveCheck = false;
    std::size_t m_checkLine = 0;
    std::uint64_t m_checkLength = 0;
    std::uint32_t m_checkCrc = 0;

    // The block's bytes: appended to m_out, the caller's vector for the first block and a scratch
    // one for a repeat, which is only compared.
    std::vector<std::uint8_t>* m_out = nullptr;
    std::vector<std::uint8_t> m_scratch;
    std::size_t m_crcFrom = 0;
    std::uint64_t m_length = 0;
    Crc32 m_crc;
    std::size_t m_blocks = 0;  // blocks whose END was read
    std::uint64_t m_firstLength = 0;
    std::uint32_t m_firstCrc = 0;
    bool m_checked = false;

    ArmorError m_error = ArmorError::None;
    std::size_t m_errorLine = 0;
    char32_t m_errorCharacter = 0;
};

// The result of reading a whole text: the block, or an error and the line it was found on.
struct DearmoredBlock {
    ArmorError error = ArmorError::None;
    std::size_t line = 0;
    std::vector<std::uint8_t> block;  // empty unless error is None
    char32_t character = 0;           // BadCharacter: the character
    bool checked = false;             // the block's check line held (None only)
};

[[nodiscard]] DearmoredBlock DearmorBlock(std::string_view text);

// Whether text holds a BEGIN line as the decoder reads it (quoted, indented, after other text on
// its line, in UTF-16, any line ends). Looks at the whole of text; a caller bounds it.
[[nodiscard]] bool HoldsArmorBeginLine(std::span<const std::uint8_t> text);

// Whether input, the first bytes of a file or stream, starts like an armored block: its first line
// with text on it, as the decoder reads it, holds the BEGIN marker, with nothing but text before
// it. Lines of text before the block, which DearmorBlock accepts, do not count here. A block is
// never taken for armor: its header's bytes 1 to 3 XOR bytes 5 to 7 give 0xFF, which printable
// ASCII never does, and what is not ASCII must be UTF-8 without control characters.
[[nodiscard]] bool LooksArmored(std::span<const std::uint8_t> input);

}  // namespace kestrune
