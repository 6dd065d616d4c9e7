#include "app/cli/block_info.h"

#include <cstdio>

#include "app/cli/translation.h"
#include "text/utf8_sequence.h"

namespace kestrune::cli {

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
                             {numbers[0], numbers[1], numbers[2], numbers[3]})
                    : format(n_("block, %1 byte of data, mask %2, made %3 after its machine "
                                "started (uptime %4 ms)",
                                "block, %1 bytes of data, mask %2, made %3 after its machine "
                                "started (uptime %4 ms)",
                                data),
                             {numbers[0], numbers[1], numbers[2], numbers[3]});
    } else if (facts.form == BlockForm::Armored && facts.armorError != ArmorError::None) {
        const std::string reason(ArmorErrorText(facts.armorError));
        line += facts.armorLine > 0
                    ? format(_("not a block (a damaged armored block: %1, line %2)"),
                             {reason, std::to_string(facts.armorLine)})
                    : format(_("not a block (a damaged armored block: %1)"), {reason});
    } else if (facts.form == BlockForm::Armored && facts.blockSize < kMinimumBlockSize) {
        line += format(n_("not a block (an armored block of %1 byte; a block has at least %2)",
                          "not a block (an armored block of %1 bytes; a block has at least %2)",
                          facts.blockSize),
                       {std::to_string(facts.blockSize), std::to_string(kMinimumBlockSize)});
    } else if (facts.form == BlockForm::Armored) {
        line += _("not a block (an armored block whose header fails the block check)");
    } else if (facts.size < kMinimumBlockSize) {
        line += format(n_("not a block (%1 byte; a block has at least %2)",
                          "not a block (%1 bytes; a block has at least %2)", facts.size),
                       {std::to_string(facts.size), std::to_string(kMinimumBlockSize)});
    } else if (facts.kind == InputKind::Text) {
        line += _("not a block (text without an armored block)");
    } else {
        line += _("not a block (its header fails the block check)");
    }
    return line;
}

std::string factsJson(std::string_view name, const BlockFacts& facts) {
    std::string json =
        "{\"file\":" + jsonString(name) + ",\"block\":" + (facts.isBlock() ? "true" : "false") +
        ",\"form\":" + (facts.form == BlockForm::Armored ? "\"armored\"" : "\"binary\"") +
        ",\"size\":" + std::to_string(facts.size);
    if (facts.armorError != ArmorError::None) {
        json += ",\"armorError\":" + jsonString(ArmorErrorText(facts.armorError));
        if (facts.armorLine > 0) {
            json += ",\"line\":" + std::to_string(facts.armorLine);
        }
    }
    if (facts.isBlock()) {
        json += ",\"dataBytes\":" + std::to_string(facts.dataBytes()) +
                ",\"mask\":" + std::to_string(facts.header->mask) +
                ",\"uptimeMs\":" + std::to_string(facts.header->uptime);
    }
    return json + "}";
}

std::string errorJson(std::string_view name, std::string_view reason) {
    return "{\"file\":" + jsonString(name) + ",\"error\":" + jsonString(reason) + "}";
}

std::string jsonString(std::string_view text) {
    std::string json = "\"";
    while (!text.empty()) {
        const auto invalid = FirstInvalidUtf8(text);
        const std::string_view valid = text.substr(0, invalid.value_or(text.size()));
        for (const char c : valid) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (byte < 0x20 || byte == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                json += escape;
            } else {
                json += c;
            }
        }
        text.remove_prefix(valid.size());
        if (!text.empty()) {
            json += "\\ufffd";
            text.remove_prefix(1);
        }
    }
    return json + "\"";
}

}  // namespace kestrune::cli
