#pragma once

// The one reader of a block from its input: fed the input in pieces cut anywhere, it gives the
// block's bytes, whether the input is the block itself or text that holds it in the armored form
// (cipher/armor.h), found wherever a mail or chat left it. The header is held back until the block
// is long enough to carry data and the header has passed the block check; after that every byte
// goes out as soon as it is read, so a decryptor behind the reader streams in constant memory and
// nothing at all reaches it for an input that is refused at its start.
//
// The file pipeline, `info`, key recovery and the page all read blocks through here, so that they
// accept and refuse the same inputs for the same reasons.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "cipher/armor.h"
#include "cipher/block_header.h"

namespace kestrune {

// How a block is written or read: its bytes, or the armored text form for mail and chat.
enum class BlockForm { Binary, Armored };

enum class BlockProblem {
    None,
    Empty,      // the input holds nothing
    TooShort,   // the block (or what its armor decodes to) is shorter than any block with data
    NotABlock,  // the header fails the block check (only when the check is asked for)
    Armor,      // the armor cannot be read: armorError() says why, errorLine() where
};

class BlockReader {
public:
    // Hears the block's bytes, in order, the header first.
    using Sink = std::function<void(std::span<const std::uint8_t>)>;

    // checkHeader: refuse a block whose header fails the block check (NotABlock) before any of
    // it goes out; without it any 9 bytes or more are a block, as decryption itself allows.
    BlockReader(BlockForm form, bool checkHeader, Sink sink);

    // Reads the next piece of input. Returns the first problem met, and the same on every later
    // call; after a problem nothing more goes to the sink.
    BlockProblem add(std::span<const std::uint8_t> piece);
    // At the end of the input: the problem of a block that ended too early, or of armor that
    // was not complete.
    BlockProblem finish();

    [[nodiscard]] BlockForm form() const { return m_form; }
    [[nodiscard]] BlockProblem problem() const { return m_problem; }
    // Armor: why it cannot be read, and the line (from 1) where that was found, 0 for the whole
    // text (no block, no END line).
    [[nodiscard]] ArmorError armorError() const { return m_armorError; }
    [[nodiscard]] std::size_t errorLine() const { return m_errorLine; }
    // Armor, BadCharacter: the character that is not Base64; 0 otherwise.
    [[nodiscard]] char32_t errorCharacter() const { return m_errorCharacter; }
    // Armor, after a finish without a problem: whether its check line held. False for armor
    // made before armor carried one, which nothing could check, and for the binary form.
    [[nodiscard]] bool armorChecked() const {
        return m_problem == BlockProblem::None && m_armor && m_armor->checked();
    }
    // The block's bytes read so far (including those still held back).
    [[nodiscard]] std::uint64_t blockBytes() const { return m_blockBytes; }
    // The header's facts once 8 bytes of the block are read, when it passes the block check.
    [[nodiscard]] std::optional<BlockHeader> header() const;
    // Whether 8 bytes of the block were read, so that header() tells.
    [[nodiscard]] bool headerRead() const { return m_headerRead; }

private:
    void take(std::span<const std::uint8_t> bytes);
    BlockProblem fail(BlockProblem problem);
    BlockProblem armorFailed(ArmorError error);

    BlockForm m_form;
    bool m_checkHeader;
    Sink m_sink;
    std::optional<ArmorDecoder> m_armor;
    std::vector<std::uint8_t> m_decoded;  // armor: the bytes of the lines just read
    std::vector<std::uint8_t> m_held;     // the block's start, until it is long enough to check
    std::array<std::uint8_t, kHeaderSize> m_header{};
    bool m_headerRead = false;
    bool m_released = false;  // the start passed its checks and went out
    std::uint64_t m_blockBytes = 0;
    std::uint64_t m_inputBytes = 0;
    BlockProblem m_problem = BlockProblem::None;
    ArmorError m_armorError = ArmorError::None;
    std::size_t m_errorLine = 0;
    char32_t m_errorCharacter = 0;
};

}  // namespace kestrune
