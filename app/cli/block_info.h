#pragma once

// What `kestrune-cli info` says about a file: whether its header passes the block check, and
// what a block's header and length give away without the key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli/json_report.h"
#include "command/block_facts.h"

namespace kestrune::cli {

// Milliseconds as days, hours and minutes: "3 d 12 h 50 min", "0 d 0 h 0 min".
[[nodiscard]] std::string uptimeText(std::uint32_t milliseconds);

// One line without its line break:
//   NAME: block, 1234 bytes of data, mask 43, made 3 d 12 h 50 min after its machine started
//   (uptime 305419896 ms)
//   NAME: armored block, 1234 bytes of data, ...
//   NAME: not a block (its header fails the block check)
//   NAME: not a block (text without an armored block)
[[nodiscard]] std::string factsLine(std::string_view name, const BlockFacts& facts);

// The file's JSON object: {"file":NAME,"block":true,"form":"binary","size":1242,
// "dataBytes":1234,"mask":43,"uptimeMs":305419896}, or {"file":NAME,"block":false,"size":5};
// "form" is "armored" for the text form, and a damaged one adds "armorError" and "line".
[[nodiscard]] JsonObject factsJson(std::string_view name, const BlockFacts& facts);

}  // namespace kestrune::cli
