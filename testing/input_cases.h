#pragma once

// Inputs to decrypt, as one table that every front end's tests run: the tool's decrypt, the
// window's 文件解密, recover (the blocks among them) and the page's core. Each row says how its
// decryption must end, the same everywhere: decrypted to the row's data, asked about first (its
// header fails the block check), or refused for the row's reason before anything is written.
// Everything is under kInputCaseKey.
//
// No test framework here: each runner reports in its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::inputcases {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kInputCaseKey = "input table key";

enum class Outcome { Decrypted, Asked, Refused };

enum class Reason {
    None,
    Empty,         // nothing in it
    TooShort,      // too short to carry data
    NotABlock,     // armor found only further on, whose block fails the check
    NoArmor,       // text without an armored block
    DamagedArmor,  // armor that cannot be read
};

struct InputCase {
    std::string name;  // unique and printable
    Bytes content;
    Outcome outcome = Outcome::Decrypted;
    Reason reason = Reason::None;  // Refused
    Bytes data;                    // Decrypted: what it decrypts to
};

[[nodiscard]] std::vector<InputCase> InputCases();

[[nodiscard]] std::string_view OutcomeName(Outcome outcome);
[[nodiscard]] std::string_view ReasonName(Reason reason);

}  // namespace kestrune::inputcases
