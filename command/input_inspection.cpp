#include "command/input_inspection.h"

#include <algorithm>
#include <vector>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune {

bool LooksLikeText(std::span<const std::uint8_t> bytes) {
    const auto control = [](std::uint32_t c) {
        return c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0x1B;
    };
    // UTF-16 with a byte-order mark, as Windows editors save "Unicode": the same rule over its
    // code units.
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const std::uint32_t unit = little ? bytes[i] | std::uint32_t{bytes[i + 1]} << 8
                                              : std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
            if (control(unit)) {
                return false;
            }
        }
        return true;
    }
    return std::none_of(bytes.begin(), bytes.end(), control);
}

bool FileHoldsArmorBeginLine(const std::filesystem::path& path) {
    FileInput input = FileInput::open(path, {.regularFileOnly = true});
    // The decoder reads the lines as they stream by, as decryption will: a marker cut by a
    // piece's end, in UTF-16 or after other text on its line is found all the same.
    ArmorDecoder decoder;
    std::vector<std::uint8_t> scratch;
    for (auto piece = input.next(); !piece.empty(); piece = input.next()) {
        (void)decoder.add({reinterpret_cast<const char*>(piece.data()), piece.size()}, scratch);
        scratch.clear();
        if (decoder.begun()) {
            return true;
        }
    }
    (void)decoder.finish(scratch);
    return decoder.begun();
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
