#pragma once

// What an input to a file command holds, from its first bytes: the one set of input checks that
// `info`, decryption in the tool and the window's commands all use.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "cipher/block_header.h"
#include "command/run_plan.h"
#include "platform/file_input.h"

namespace kestrune {

enum class InputKind {
    Empty,      // nothing in it
    Data,       // encryption: something to encrypt
    Block,      // a block: long enough, and its header passes the block check
    Armored,    // text with an armored block's BEGIN line in its first part
    Text,       // text without a BEGIN line in its first part; one may still follow further on
    TooShort,   // shorter than any block, and no armor
    NotABlock,  // bytes that are not text and whose header fails the block check
};

struct InputInspection {
    InputKind kind = InputKind::Empty;
    std::size_t headLength = 0;         // the bytes looked at (all of a short input)
    std::optional<BlockHeader> header;  // Block
};

// How far into an input an armored block's BEGIN line is looked for before deciding what the
// input is: a mail's worth of text. Further on, only text is searched, as it streams.
inline constexpr std::size_t kArmorSearchLength = std::size_t{64} << 10;

// Looks at input's first bytes (without consuming them) for direction. Throws FileError when
// they cannot be read.
[[nodiscard]] InputInspection InspectInput(FileInput& input, Direction direction);

// Whether the file at path holds an armored block's BEGIN line anywhere, read from a fresh open
// piece by piece in constant memory: for an input of kind Text, whose first part has none, when
// the caller must know before it goes on (the window asks its question before the save dialog).
// Throws FileError.
[[nodiscard]] bool FileHoldsArmorBeginLine(const std::filesystem::path& path);

// Whether bytes look like text someone could have written: no zero byte, and control
// characters only as line breaks, tabs, form feeds and escapes; in UTF-16 with a byte-order mark,
// the same of its code units.
[[nodiscard]] bool LooksLikeText(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
