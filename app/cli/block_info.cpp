#include "app/cli/block_info.h"

#include <cstdio>

#include "platform/text_conversion.h"

namespace kestrune::cli {

BlockFacts blockFacts(std::span<const std::uint8_t> head, std::uint64_t size) {
    BlockFacts facts;
    facts.size = size;
    if (size >= kMinimumBlockSize) {
        facts.header = ReadBlockHeader(head);
    }
    return facts;
}

std::string uptimeText(std::uint32_t milliseconds) {
    const std::uint32_t minutes = milliseconds / 60000u;
    return std::to_string(minutes / (24 * 60)) + " d " + std::to_string(minutes / 60 % 24) + " h " +
           std::to_string(minutes % 60) + " min";
}

std::string factsLine(std::string_view name, const BlockFacts& facts) {
    std::string line(name);
    line += ": ";
    if (facts.isBlock()) {
        line += "block, " + std::to_string(facts.dataBytes()) + " bytes of data, mask " +
                std::to_string(facts.header->mask) + ", made " + uptimeText(facts.header->uptime) +
                " after its machine started (uptime " + std::to_string(facts.header->uptime) +
                " ms)";
    } else if (facts.size < kMinimumBlockSize) {
        line += "not a block (" + std::to_string(facts.size) + " bytes; a block has at least " +
                std::to_string(kMinimumBlockSize) + ")";
    } else {
        line += "not a block (its header fails the block check)";
    }
    return line;
}

std::string factsJson(std::string_view name, const BlockFacts& facts) {
    std::string json = "{\"file\":" + jsonString(name) +
                       ",\"block\":" + (facts.isBlock() ? "true" : "false") +
                       ",\"size\":" + std::to_string(facts.size);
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
