#pragma once

// What a file tells about the block it holds without the key: its form (bytes or the armored
// text form, found wherever a mail leaves it), the block's length and its header's facts.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cipher/armor.h"
#include "cipher/block_header.h"
#include "command/file_inspection.h"
#include "command/file_transfer.h"
#include "platform/file_input.h"

namespace kestrune {

struct BlockFacts {
    InputKind kind =
        InputKind::Empty;  // Armored also when the BEGIN line came after the first part
    BlockForm form = BlockForm::Binary;
    std::uint64_t size = 0;       // of the whole input
    std::uint64_t blockSize = 0;  // of the block: the input's size, or what its armor decodes to
    std::optional<BlockHeader> header;         // set when the block passes the block check
    ArmorError armorError = ArmorError::None;  // Armored: why the armor cannot be read
    std::size_t armorLine = 0;                 // the line of that error, when it has one
    char32_t armorCharacter = 0;               // BadCharacter: the character
    bool armorChecked = false;  // Armored and read: its check line held (false: it has none)

    [[nodiscard]] bool isBlock() const {
        return header.has_value() && blockSize >= 9 && armorError == ArmorError::None;
    }
    [[nodiscard]] std::uint64_t dataBytes() const { return blockSize - 8; }  // for a block
};

// Reads input as far as needed: the first bytes of a binary file, through the whole armored
// text (streaming, in constant memory) to find and measure its block. Throws FileError.
[[nodiscard]] BlockFacts ReadBlockFacts(FileInput& input);

}  // namespace kestrune
