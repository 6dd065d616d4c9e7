#include "command/file_inspection.h"

#include "cipher/block_reader.h"

namespace kestrune {

InputInspection InspectInput(FileInput& input, Direction direction) {
    const std::size_t wanted = direction == Direction::Encrypt ? 1 : kArmorSearchLength;
    const std::span<const std::uint8_t> head = input.head(wanted);
    return InspectHead(head, head.size() < wanted, direction);
}

bool FileHoldsArmorBeginLine(const std::filesystem::path& path) {
    FileInput input = FileInput::open(path, {.regularFileOnly = true});
    // Read as decryption reads it, up to the first byte of a block or to the damage that shows
    // there was one; only a text that holds no BEGIN line at all has none.
    BlockReader reader(BlockForm::Armored, false, [](std::span<const std::uint8_t>) {});
    for (auto piece = input.next(); !piece.empty() && reader.blockBytes() == 0;
         piece = input.next()) {
        if (reader.add(piece) != BlockProblem::None) {
            break;
        }
    }
    if (reader.blockBytes() == 0 && reader.problem() == BlockProblem::None) {
        reader.finish();
    }
    return reader.blockBytes() > 0 ||
           !(reader.problem() == BlockProblem::Armor && reader.armorError() == ArmorError::NoBlock);
}

}  // namespace kestrune
