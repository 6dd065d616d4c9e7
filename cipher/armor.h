#pragma once

// The text form of a block, for mail and chat, shared by the window and the tool:
//
//   -----BEGIN KESTRUNE BLOCK-----
//   Base64 of the block, 64 characters a line (the last line may be shorter)
//   -----END KESTRUNE BLOCK-----
//
// Written with LF line ends and a final LF. Read strictly as to the Base64 (alphabet, padding,
// unused bits, 64-character lines with only the last one shorter) and tolerantly as to what a
// mail or chat program does around it: a byte-order mark, CR LF, LF or CR line ends, indentation
// and reply quoting ("> ", "> > ", ">> ") before each line, spaces and tabs after it, and any
// text before the BEGIN line and after the END line. A text that holds two BEGIN lines is refused
// as ambiguous rather than guessed at. Reading gives the whole block or an error, never part of a
// block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
};

// One English sentence fragment for error, such as "missing END line".
[[nodiscard]] std::string_view ArmorErrorText(ArmorError error);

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
    bool m_begun = false;
};

// Reads an armored block from text that arrives in pieces of any size, cut anywhere. Bytes come
// out as soon as their line is complete, so a caller that must not keep a partial block (the
// window) uses DearmorBlock; one that writes to a file it replaces only on success streams.
class ArmorDecoder {
public:
    // Reads text and appends the bytes of complete lines to out. Returns the first error met, and
    // the same error on every later call.
    ArmorError add(std::string_view text, std::vector<std::uint8_t>& out);
    // At the end of the text: None when a whole block was read and nothing after it began another.
    [[nodiscard]] ArmorError finish(std::vector<std::uint8_t>& out);

    // The line (from 1) where the error was found; 0 when there is none, or when the error is
    // about the whole text (NoBlock, MissingEnd).
    [[nodiscard]] std::size_t errorLine() const;

private:
    enum class State { Before, Body, After };

    ArmorError takeLine(std::string_view line, std::vector<std::uint8_t>& out);

    std::string m_partialLine;  // the unfinished line, up to a bound
    bool m_lineTooLong = false;
    bool m_lastWasCr = false;  // the last piece ended with a CR, whose LF may come next
    std::size_t m_line = 0;
    State m_state = State::Before;
    // Set once a padded line (BadPadding) or a short one (BadLineShape) was read: the error for
    // any further Base64 line.
    ArmorError m_afterLastLine = ArmorError::None;
    ArmorError m_error = ArmorError::None;
};

// The result of reading a whole text: the block, or an error and the line it was found on.
struct DearmoredBlock {
    ArmorError error = ArmorError::None;
    std::size_t line = 0;
    std::vector<std::uint8_t> block;  // empty unless error is None
};

[[nodiscard]] DearmoredBlock DearmorBlock(std::string_view text);

// Whether text holds a BEGIN line, as the decoder reads lines (quoted, indented, after a
// byte-order mark; any line ends). Looks at the whole of text; a caller bounds it.
[[nodiscard]] bool HoldsArmorBeginLine(std::span<const std::uint8_t> text);

// Whether input, the first bytes of a file or stream, starts like an armored block: optional
// whitespace, then the BEGIN line. Text before the block, which DearmorBlock accepts, does not
// count here, so a binary block is never taken for text. (It could not be anyway: bytes 1 to 3 of
// a block XOR bytes 5 to 7 give 0xFF, which two ASCII characters never do.)
[[nodiscard]] bool LooksArmored(std::span<const std::uint8_t> input);

}  // namespace kestrune
