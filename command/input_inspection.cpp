#include "command/input_inspection.h"

#include <algorithm>
#include <vector>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune {

bool LooksLikeText(std::span<const std::uint8_t> bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
        return byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t' && byte != '\f' &&
               byte != 0x1B;
    });
}

bool FileHoldsArmorBeginLine(const std::filesystem::path& path) {
    FileInput input = FileInput::open(path, {.regularFileOnly = true});
    // The unfinished last line of each piece goes in front of the next, so a BEGIN line cut by a
    // piece's end is still seen whole; a line longer than this cannot be one.
    constexpr std::size_t kLongestMarkerLine = 256;
    std::vector<std::uint8_t> text;
    for (auto piece = input.next(); !piece.empty(); piece = input.next()) {
        text.insert(text.end(), piece.begin(), piece.end());
        if (HoldsArmorBeginLine(text)) {
            return true;
        }
        const auto lineEnd = std::find_if(text.rbegin(), text.rend(), [](std::uint8_t byte) {
            return byte == '\n' || byte == '\r';
        });
        const auto unfinished = static_cast<std::size_t>(lineEnd - text.rbegin());
        if (unfinished > kLongestMarkerLine) {
            text.clear();
        } else {
            text.erase(text.begin(), text.end() - static_cast<std::ptrdiff_t>(unfinished));
        }
    }
    return false;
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
