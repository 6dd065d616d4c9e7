#pragma once

#include <string>

namespace kestrune {

// The document that fills the plaintext box at start: Chinese prose in lines separated by CR LF,
// exactly 30000 bytes in the code page of the blocks, so that the first click of
// 动态加密解密 already has a sizeable input. UTF-8.
[[nodiscard]] std::string sampleText();

}  // namespace kestrune
