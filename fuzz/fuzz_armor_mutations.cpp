// Armor of a random block, then what mail and chat do to it and worse: lines dropped, swapped or
// doubled, joined by a blank, cut in two, indented or quoted, blanks and line separators of every
// kind put in, the whole fed to the decoder in pieces cut anywhere. Whatever the decoder accepts
// must be the block itself. The one thing it cannot see is a check line that is gone altogether:
// the text is then armor as it was made before check lines, which opens as "not checked", so a
// success with other bytes is allowed only when the check line is no longer inside the block.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/armor.h"

namespace {

constexpr std::string_view kBlanks[] = {" ",      "\t",           "\xC2\xA0",    "\xE2\x80\x83",
                                        "\xE3\x80\x80", "\xE2\x80\x8B", "\xEF\xBB\xBF", "> "};
constexpr std::string_view kLineEnds[] = {"\n", "\r\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9"};

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider fuzz(data, size);
    const std::vector<std::uint8_t> block =
        fuzz.ConsumeBytes<std::uint8_t>(fuzz.ConsumeIntegralInRange<std::size_t>(0, 600));
    const std::string armor = kestrune::ArmorBlock(block);

    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = armor.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(armor.substr(start, end - start));
    }
    const std::string checkLine = lines[lines.size() - 2];
    std::vector<std::string> ends(lines.size(), "\n");

    const int changes = fuzz.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < changes && !lines.empty(); ++i) {
        const std::size_t at = fuzz.ConsumeIntegralInRange<std::size_t>(0, lines.size() - 1);
        const std::size_t other = fuzz.ConsumeIntegralInRange<std::size_t>(0, lines.size() - 1);
        switch (fuzz.ConsumeIntegralInRange(0, 6)) {
            case 0:
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
                ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 1:
                std::swap(lines[at], lines[other]);
                break;
            case 2:
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[other]);
                ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(at), "\n");
                break;
            case 3: {  // a blank somewhere in a line
                const std::size_t where =
                    fuzz.ConsumeIntegralInRange<std::size_t>(0, lines[at].size());
                lines[at].insert(where, fuzz.PickValueInArray(kBlanks));
                break;
            }
            case 4:
                ends[at] = fuzz.PickValueInArray(kLineEnds);
                break;
            case 5:  // joined with the next line, as chat does
                ends[at] = fuzz.ConsumeBool() ? " " : "\xC2\xA0";
                break;
            case 6: {  // cut in two
                const std::size_t where =
                    fuzz.ConsumeIntegralInRange<std::size_t>(0, lines[at].size());
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                             lines[at].substr(where));
                lines[at].resize(where);
                ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(at) + 1, "\n");
                break;
            }
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i];

    const kestrune::DearmoredBlock whole = kestrune::DearmorBlock(text);

    // The same text in pieces the fuzzer cuts gives the same answer.
    kestrune::ArmorDecoder decoder;
    std::vector<std::uint8_t> streamed;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t piece = fuzz.ConsumeIntegralInRange<std::size_t>(1, 200);
        (void)decoder.add(rest.substr(0, piece), streamed);
        rest.remove_prefix(std::min(piece, rest.size()));
    }
    const kestrune::ArmorError error = decoder.finish(streamed);
    check(error == whole.error);
    check(decoder.errorLine() == whole.line);

    if (whole.error == kestrune::ArmorError::None) {
        check(streamed == whole.block);
        check(decoder.checked() == whole.checked);
        // Inside the block means before the first END line: what follows it is text after the
        // block, which no reader looks into.
        const bool checkLineInBlock =
            text.find(checkLine) < text.find(kestrune::kArmorEndLine);
        if (whole.checked || checkLineInBlock) {
            check(whole.block == block);
        }
    }
    if (changes == 0) {
        check(whole.error == kestrune::ArmorError::None && whole.checked && whole.block == block);
    }
    return 0;
}
