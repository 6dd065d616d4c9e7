// Writes what the native text codec makes of every Unicode scalar value, for the page's test to
// compare with what the page (the same codec, compiled to WebAssembly) makes of them:
//
//   page_codec_table TABLE TEXT
//
// TABLE: for each scalar value in order (U+0000..U+10FFFF without the surrogates), one byte
// giving the length of its key bytes, then those bytes. TEXT: the UTF-8 text that the codec reads
// back from all those bytes but U+0000's (which would end the text).

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "text/text_codec.h"

namespace {

std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: page_codec_table TABLE TEXT\n");
        return 2;
    }
    std::string table;
    std::vector<std::uint8_t> joined;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const std::string bytes = kestrune::KeyTextFromUtf8(utf8Of(c));
        table += static_cast<char>(bytes.size());
        table += bytes;
        if (c != 0) {
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
    }
    std::ofstream(argv[1], std::ios::binary) << table;
    std::ofstream(argv[2], std::ios::binary) << kestrune::BytesToText(joined);
    return 0;
}
