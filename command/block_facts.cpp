#include "command/block_facts.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cipher/dynamic_cipher.h"

namespace kestrune {
namespace {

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
    if (inspection.kind != InputKind::Armored && inspection.kind != InputKind::Text) {
        std::optional<std::uint64_t> size = input.size();
        facts.size = size ? *size : readToEnd(input);
        facts.blockSize = facts.size;
        facts.header = inspection.header;
        return facts;
    }
    // Armored, or text that may hold armor further on: decode it all, keeping only the header.
    ArmorDecoder decoder;
    std::vector<std::uint8_t> decoded;
    std::vector<std::uint8_t> header;
    const auto take = [&] {
        const std::size_t wanted = kHeaderSize - std::min(kHeaderSize, header.size());
        header.insert(
            header.end(), decoded.begin(),
            decoded.begin() + static_cast<std::ptrdiff_t>(std::min(wanted, decoded.size())));
        facts.blockSize += decoded.size();
        decoded.clear();
    };
    ArmorError error = ArmorError::None;
    for (auto piece = input.next(); !piece.empty() && error == ArmorError::None;
         piece = input.next()) {
        error = decoder.add({reinterpret_cast<const char*>(piece.data()), piece.size()}, decoded);
        take();
    }
    if (error == ArmorError::None) {
        error = decoder.finish(decoded);
        take();
    }
    facts.size = readToEnd(input);
    if (error == ArmorError::NoBlock) {
        return facts;  // text, and no block in it: kind stays Text
    }
    facts.kind = InputKind::Armored;
    facts.form = BlockForm::Armored;
    facts.armorError = error;
    facts.armorLine = decoder.errorLine();
    facts.armorCharacter = decoder.errorCharacter();
    facts.armorChecked = decoder.checked();
    if (error == ArmorError::None) {
        facts.header = ReadBlockHeader(header);
    }
    return facts;
}

}  // namespace kestrune
