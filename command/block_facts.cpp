/*
 * Measures an input and reads its block header without the key. Binary inputs are sized directly.
 * Inputs that may hold armor are streamed through a BlockReader that throws away its decoded
 * output.
 */
#include "command/block_facts.h"

#include "cipher/block_reader.h"

namespace kestrune {
namespace {

// Drains the input, for inputs whose size is not known in advance, and returns the count that
// consumed() reports.
std::uint64_t readToEnd(FileInput& input) {
    while (!input.next().empty()) {
    }
    return input.consumed();
}

}  // namespace

BlockFacts ReadBlockFacts(FileInput& input) {
    BlockFacts facts;
    const InputInspection inspection = InspectInput(input, Direction::Decrypt);
    facts.kind = inspection.kind;
    const bool mayHoldArmor =
        inspection.kind == InputKind::Armored || inspection.kind == InputKind::ArmoredNotABlock ||
        inspection.kind == InputKind::DamagedArmor || inspection.kind == InputKind::Text;
    if (!mayHoldArmor) {
        std::optional<std::uint64_t> size = input.size();
        facts.size = size ? *size : readToEnd(input);
        facts.blockSize = facts.size;
        facts.header = inspection.header;
        return facts;
    }
    // Armored, or text that may hold armor further on: read it all, counting the block's bytes.
    BlockReader reader(BlockForm::Armored, false, [](std::span<const std::uint8_t>) {});
    // Stops at the first empty piece or at the first problem the reader reports.
    for (auto piece = input.next(); !piece.empty() && reader.add(piece) == BlockProblem::None;
         piece = input.next()) {
    }
    const BlockProblem problem = reader.finish();
    // Drains whatever the reader left unread, so size covers the whole input even after an early
    // stop.
    facts.size = readToEnd(input);
    facts.blockSize = reader.blockBytes();
    // A text with no BEGIN line keeps the kind found by inspection and gets no header.
    if (problem == BlockProblem::Armor && reader.armorError() == ArmorError::NoBlock) {
        return facts;  // text, and no block in it: kind stays Text
    }
    facts.kind = InputKind::Armored;
    facts.form = BlockForm::Armored;
    facts.armorError = problem == BlockProblem::Armor ? reader.armorError() : ArmorError::None;
    facts.armorLine = reader.errorLine();
    facts.armorCharacter = reader.errorCharacter();
    facts.armorChecked = reader.armorChecked();
    // With damaged armor the header stays empty, so isBlock is false.
    if (facts.armorError == ArmorError::None) {
        facts.header = reader.header();
    }
    return facts;
}

}  // namespace kestrune
