#pragma once

// Small files of the kinds a decryption's data is judged by (command/data_judgement.h): text in
// UTF-8 and in code page 936, Chinese and English, and a PDF, a PNG, a gzip and a ZIP file made
// with the usual Debian tools (iconv, convert, gzip, zip). A right key gives them back; a wrong
// key must draw the warning, the right one never.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrune::testing {

inline constexpr const char* kDataKindSamples[] = {
    "chinese-utf8.txt", "chinese-gbk.txt", "english.txt", "empty.pdf",
    "dot.png",          "numbers.gz",      "notes.zip",
};

inline std::string dataKindSamplePath(const std::string& name) {
    return std::string(KESTRUNE_DATA_KINDS_DIR) + "/" + name;
}

inline std::vector<std::uint8_t> readDataKindSample(const std::string& name) {
    std::ifstream file(dataKindSamplePath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace kestrune::testing
