/*
 * Turns the BlockFacts found for one file into what the info command reports: a translated line
 * from factsLine, or an ordered JSON object from factsJson. Both test the same facts in the same
 * order, isBlock() first and then the form and any armor error. The line goes on to the size and
 * the input kind, while the JSON adds keys only where they apply. uptimeText words the header's
 * uptime for the line, and armorReasonText words armor errors.
 */
#include "app/cli/block_info.h"

#include <cstdio>

#include "app/cli/file_failure.h"
#include "app/cli/translation.h"
#include "text/utf8_sequence.h"

namespace kestrune::cli {

// Only whole minutes count, rounded down. For example, 305419896 ms is 5090 min, which gives 3 d
// (5090 / 1440), 12 h (84 % 24) and 50 min (5090 % 60).
std::string uptimeText(std::uint32_t milliseconds) {
    const std::uint32_t minutes = milliseconds / 60000u;
    return format(_("%1 d %2 h %3 min"),
                  {std::to_string(minutes / (24 * 60)), std::to_string(minutes / 60 % 24),
                   std::to_string(minutes % 60)});
}

std::string factsLine(std::string_view name, const BlockFacts& facts) {
    std::string line(name);
    line += _(": ");
    if (facts.isBlock()) {
        // data chooses the singular or plural pattern through n_. The four numbers are built once
        // and shared by the armored and binary wording.
        const std::uint64_t data = facts.dataBytes();
        const std::string numbers[] = {std::to_string(data), std::to_string(facts.header->mask),
                                       uptimeText(facts.header->uptime),
                                       std::to_string(facts.header->uptime)};
        line += facts.form == BlockForm::Armored
                    ? format(n_("armored block, %1 byte of data, mask %2, made %3 after its "
                                "machine started (uptime %4 ms)",
                                "armored block, %1 bytes of data, mask %2, made %3 after its "
                                "machine started (uptime %4 ms)",
                                data),
                             {numbers[0], numbers[1], numbers[2], numbers[3]}) +
                          (facts.armorChecked
                               ? _("; its check line holds")
                               : _("; no check line (older armor), so it could not be checked"))
                    : format(n_("block, %1 byte of data, mask %2, made %3 after its machine "
                                "started (uptime %4 ms)",
                                "block, %1 bytes of data, mask %2, made %3 after its machine "
                                "started (uptime %4 ms)",
                                data),
                             {numbers[0], numbers[1], numbers[2], numbers[3]});
    } else if (facts.form == BlockForm::Armored && facts.armorError != ArmorError::None) {
        // Armor was found but could not be read. The line is named only when it is known, that is,
        // above zero.
        const std::string reason = armorReasonText(facts.armorError, facts.armorCharacter);
        line += facts.armorLine > 0
                    ? format(_("not a block (a damaged armored block: %1, line %2)"),
                             {reason, std::to_string(facts.armorLine)})
                    : format(_("not a block (a damaged armored block: %1)"), {reason});
    } else if (facts.form == BlockForm::Armored && facts.blockSize < kMinimumBlockSize) {
        // The armor decoded without error, but what it held is shorter than any block.
        line += format(n_("not a block (an armored block of %1 byte; a block has at least %2)",
                          "not a block (an armored block of %1 bytes; a block has at least %2)",
                          facts.blockSize),
                       {std::to_string(facts.blockSize), std::to_string(kMinimumBlockSize)});
    } else if (facts.form == BlockForm::Armored) {
        // The armor was read without error and is long enough, so only the header check is left to
        // fail.
        line += _("not a block (an armored block whose header fails the block check)");
    } else if (facts.size < kMinimumBlockSize) {
        // This is binary input, and the size is tested before the kind, so a short text file is
        // reported as short.
        line += format(n_("not a block (%1 byte; a block has at least %2)",
                          "not a block (%1 bytes; a block has at least %2)", facts.size),
                       {std::to_string(facts.size), std::to_string(kMinimumBlockSize)});
    } else if (facts.kind == InputKind::Text) {
        // The input is large enough and failed the check, and it is text in which no armor was
        // found.
        line += _("not a block (text without an armored block)");
    } else {
        line += _("not a block (its header fails the block check)");
    }
    return line;
}

// Keys keep insertion order (ordered_json). file, block, form and size come first; size is
// facts.size, the input's own length, not the armored block's.
JsonObject factsJson(std::string_view name, const BlockFacts& facts) {
    JsonObject json = {{"file", JsonText(name)},
                       {"block", facts.isBlock()},
                       {"form", facts.form == BlockForm::Armored ? "armored" : "binary"},
                       {"size", facts.size}};
    // An armor error is reported whatever the form. line and character are added only when known,
    // by the same > 0 and != 0 tests as factsLine.
    if (facts.armorError != ArmorError::None) {
        json["armorError"] = ArmorErrorText(facts.armorError);
        if (facts.armorLine > 0) {
            json["line"] = facts.armorLine;
        }
        if (facts.armorCharacter != 0) {
            json["character"] = ArmorCharacterText(facts.armorCharacter);
        }
    }
    // checked appears only for armor read without error, and says whether a check line was there
    // to verify it.
    if (facts.form == BlockForm::Armored && facts.armorError == ArmorError::None) {
        json["checked"] = facts.armorChecked;
    }
    // The header fields are read only for a block, as in factsLine.
    if (facts.isBlock()) {
        json["dataBytes"] = facts.dataBytes();
        json["mask"] = facts.header->mask;
        json["uptimeMs"] = facts.header->uptime;
    }
    return json;
}

}  // namespace kestrune::cli
