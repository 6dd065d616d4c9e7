#include "command/input_inspection.h"

#include <algorithm>

#include "cipher/block_reader.h"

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

namespace {

// Reads the armor in head as far as it goes, so that a block that fails the check or armor that
// is damaged is known before anything is written or asked.
void inspectArmor(std::span<const std::uint8_t> head, bool complete, InputInspection& inspection) {
    BlockReader reader(BlockForm::Armored, false, [](std::span<const std::uint8_t>) {});
    reader.add(head);
    if (complete) {
        reader.finish();
    }
    switch (reader.problem()) {
        case BlockProblem::None:
        case BlockProblem::NotABlock:  // not asked for here
            break;
        case BlockProblem::Empty:
        case BlockProblem::TooShort:
            inspection.kind = InputKind::TooShort;
            return;
        case BlockProblem::Armor:
            inspection.kind = InputKind::DamagedArmor;
            inspection.armorError = reader.armorError();
            inspection.armorLine = reader.errorLine();
            return;
    }
    if (reader.headerRead()) {
        inspection.header = reader.header();
        if (!inspection.header) {
            inspection.kind = InputKind::ArmoredNotABlock;
        }
    }
}

}  // namespace

InputInspection InspectHead(std::span<const std::uint8_t> head, bool complete,
                            Direction direction) {
    InputInspection inspection;
    if (direction == Direction::Encrypt) {
        inspection.headLength = std::min<std::size_t>(head.size(), 1);
        inspection.kind = head.empty() ? InputKind::Empty : InputKind::Data;
        return inspection;
    }
    head = head.first(std::min(head.size(), kArmorSearchLength));
    complete = complete && head.size() < kArmorSearchLength;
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
        inspectArmor(head, complete, inspection);
    } else if (head.size() < kMinimumBlockSize) {
        inspection.kind = InputKind::TooShort;
    } else if (LooksLikeText(head)) {
        inspection.kind = InputKind::Text;
    } else {
        inspection.kind = InputKind::NotABlock;
    }
    return inspection;
}

DecryptionChoice ChooseDecryptionForms(const InputInspection& inspection, DataForm data,
                                       bool force) {
    using Verdict = DecryptionChoice::Verdict;
    const auto go = [&](BlockForm block, bool checkHeader) {
        return DecryptionChoice{
            Verdict::Go, DecryptionForms{.block = block, .data = data, .checkHeader = checkHeader}};
    };
    switch (inspection.kind) {
        case InputKind::Empty:
        case InputKind::TooShort:
            return {};
        case InputKind::Data:
        case InputKind::Block:
            return go(BlockForm::Binary, true);
        case InputKind::Armored:
        case InputKind::DamagedArmor:  // the transfer names the damage and its line
            return go(BlockForm::Armored, !force);
        case InputKind::ArmoredNotABlock:
            return force ? go(BlockForm::Armored, false) : DecryptionChoice{Verdict::Ask, {}};
        case InputKind::Text:
            return force ? go(BlockForm::Binary, false) : go(BlockForm::Armored, true);
        case InputKind::NotABlock:
            return force ? go(BlockForm::Binary, false) : DecryptionChoice{Verdict::Ask, {}};
    }
    return {};
}

}  // namespace kestrune
