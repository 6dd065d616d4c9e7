#include "command/input_inspection.h"

#include <algorithm>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune {

bool LooksLikeText(std::span<const std::uint8_t> bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
        return byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t' && byte != '\f' &&
               byte != 0x1B;
    });
}

InputInspection InspectInput(FileInput& input, Direction direction) {
    InputInspection inspection;
    if (direction == Direction::Encrypt) {
        inspection.headLength = input.head(1).size();
        inspection.kind = inspection.headLength == 0 ? InputKind::Empty : InputKind::Data;
        return inspection;
    }
    const std::span<const std::uint8_t> head = input.head(kArmorSearchLength);
    inspection.headLength = head.size();
    if (head.empty()) {
        inspection.kind = InputKind::Empty;
        return inspection;
    }
    // A block passes the check, which text never does (bytes 1 to 3 XOR bytes 5 to 7 give 0xFF,
    // which two ASCII characters cannot), so a BEGIN line inside a block's body is just bytes.
    if (head.size() >= kMinimumBlockSize) {
        inspection.header = ReadBlockHeader(head);
        if (inspection.header) {
            inspection.kind = InputKind::Block;
            return inspection;
        }
    }
    if (HoldsArmorBeginLine(head)) {
        inspection.kind = InputKind::Armored;
    } else if (head.size() < kMinimumBlockSize) {
        inspection.kind = InputKind::TooShort;
    } else if (LooksLikeText(head)) {
        inspection.kind = InputKind::Text;
    } else {
        inspection.kind = InputKind::NotABlock;
    }
    return inspection;
}

}  // namespace kestrune
