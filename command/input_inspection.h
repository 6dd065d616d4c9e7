#pragma once

// What an input to a file command holds, from its first bytes, and what to do with it: the one
// set of input checks that `info`, decryption in the tool, recover, the window's commands and the
// page all use. Pure functions of the bytes, so that the page compiles the same rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cipher/armor.h"
#include "cipher/block_header.h"
#include "command/result_name.h"
#include "command/transfer_forms.h"

namespace kestrune {

enum class InputKind {
    Empty,             // nothing in it
    Data,              // encryption: something to encrypt
    Block,             // a block: long enough, and its header passes the block check
    Armored,           // text with an armored block's BEGIN line in its first part, whose block
                       // passes the block check as far as it was read
    ArmoredNotABlock,  // armor in the first part, whose block's header fails the block check
    DamagedArmor,      // armor in the first part that cannot be read (armorError, armorLine)
    Text,       // text without a BEGIN line in its first part; one may still follow further on
    TooShort,   // shorter than any block (or armor whose whole block is)
    NotABlock,  // bytes that are not text and whose header fails the block check
};

struct InputInspection {
    InputKind kind = InputKind::Empty;
    std::size_t headLength = 0;                // the bytes looked at (all of a short input)
    std::optional<BlockHeader> header;         // Block, and Armored once its header was read
    ArmorError armorError = ArmorError::None;  // DamagedArmor
    std::size_t armorLine = 0;                 // DamagedArmor: the line, when the error has one
};

// How far into an input an armored block's BEGIN line is looked for before deciding what the
// input is: a mail's worth of text. Further on, only text is searched, as it streams.
inline constexpr std::size_t kArmorSearchLength = std::size_t{64} << 10;

// Looks at head, the first bytes of an input (up to kArmorSearchLength of them; complete when
// they are all of it), for direction.
[[nodiscard]] InputInspection InspectHead(std::span<const std::uint8_t> head, bool complete,
                                          Direction direction);

// What to do with an input to decrypt: go ahead in these forms, ask the user first (the header
// fails the block check: the window's and the page's question, the tool's --force), or refuse
// (nothing in it, or too short to be a block: the inspection's kind says which). force is the
// answer Yes, given in advance: the input is read as a block all the same.
struct DecryptionChoice {
    enum class Verdict { Go, Ask, Refuse };
    Verdict verdict = Verdict::Refuse;
    DecryptionForms forms;  // Go
};
[[nodiscard]] DecryptionChoice ChooseDecryptionForms(const InputInspection& inspection,
                                                     DataForm data, bool force);

// Whether bytes look like text someone could have written: no zero byte, and control
// characters only as line breaks, tabs, form feeds and escapes; in UTF-16 with a byte-order mark,
// the same of its code units.
[[nodiscard]] bool LooksLikeText(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
