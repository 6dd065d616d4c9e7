#include "app/cli/block_info.h"

#include <cstdio>

#include "platform/text_conversion.h"

namespace kestrune::cli {

std::string uptimeText(std::uint32_t milliseconds) {
    const std::uint32_t minutes = milliseconds / 60000u;
    return std::to_string(minutes / (24 * 60)) + " d " + std::to_string(minutes / 60 % 24) + " h " +
           std::to_string(minutes % 60) + " min";
}

std::string factsLine(std::string_view name, const BlockFacts& facts) {
    std::string line(name);
    line += ": ";
    if (facts.isBlock()) {
        line += std::string(facts.form == BlockForm::Armored ? "armored block, " : "block, ") +
                std::to_string(facts.dataBytes()) + " bytes of data, mask " +
                std::to_string(facts.header->mask) + ", made " + uptimeText(facts.header->uptime) +
                " after its machine started (uptime " + std::to_string(facts.header->uptime) +
                " ms)";
    } else if (facts.form == BlockForm::Armored && facts.armorError != ArmorError::None) {
        line += "not a block (a damaged armored block: " +
                std::string(ArmorErrorText(facts.armorError)) +
                (facts.armorLine > 0 ? ", line " + std::to_string(facts.armorLine) : "") + ")";
    } else if (facts.form == BlockForm::Armored && facts.blockSize < kMinimumBlockSize) {
        line += "not a block (an armored block of " + std::to_string(facts.blockSize) +
                " bytes; a block has at least " + std::to_string(kMinimumBlockSize) + ")";
    } else if (facts.form == BlockForm::Armored) {
        line += "not a block (an armored block whose header fails the block check)";
    } else if (facts.size < kMinimumBlockSize) {
        line += "not a block (" + std::to_string(facts.size) + " bytes; a block has at least " +
                std::to_string(kMinimumBlockSize) + ")";
    } else if (facts.kind == InputKind::Text) {
        line += "not a block (text without an armored block)";
    } else {
        line += "not a block (its header fails the block check)";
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
