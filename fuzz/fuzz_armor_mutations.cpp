// Armor of a random block, then what mail and chat do to it and worse: lines dropped, swapped or
// doubled, joined by a blank, cut in two, indented or quoted, blanks and line separators of every
// kind put in, the whole fed to the decoder in pieces cut anywhere. Whatever the decoder accepts
// must be the block itself, read with its check line. The one thing the decoder cannot see is a
// check line or marker line that is gone or moved: the text may then hold armor as it was made
// before check lines (which opens as "not checked") or no block, so only when a change touched
// the BEGIN, check or END line may a success be unchecked or give other bytes.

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

constexpr std::string_view kBlanks[] = {
    " ", "\t", "\xC2\xA0", "\xE2\x80\x83", "\xE3\x80\x80", "\xE2\x80\x8B", "\xEF\xBB\xBF", "> "};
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
    // Which line of the armor each line is, so that a change to a marker or the check line is
    // known as one wherever those lines have gone.
    std::vector<std::size_t> ids(lines.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i;
    const std::size_t checkId = lines.size() - 2;
    bool markersTouched = false;
    const auto touch = [&](std::size_t at) {
        markersTouched = markersTouched || ids[at] == 0 || ids[at] >= checkId;
    };
    std::vector<std::string> ends(lines.size(), "\n");

    const int changes = fuzz.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < changes && !lines.empty(); ++i) {
        const std::size_t at = fuzz.ConsumeIntegralInRange<std::size_t>(0, lines.size() - 1);
        const std::size_t other = fuzz.ConsumeIntegralInRange<std::size_t>(0, lines.size() - 1);
        const auto position = static_cast<std::ptrdiff_t>(at);
        switch (fuzz.ConsumeIntegralInRange(0, 6)) {
            case 0:
                touch(at);
                lines.erase(lines.begin() + position);
                ends.erase(ends.begin() + position);
                ids.erase(ids.begin() + position);
                break;
            case 1:
                touch(at);
                touch(other);
                std::swap(lines[at], lines[other]);
                std::swap(ids[at], ids[other]);
                break;
            case 2:
                touch(other);
                lines.insert(lines.begin() + position, lines[other]);
                ends.insert(ends.begin() + position, "\n");
                ids.insert(ids.begin() + position, ids[other]);
                break;
            case 3: {  // a blank somewhere in a line
                touch(at);
                const std::size_t where =
                    fuzz.ConsumeIntegralInRange<std::size_t>(0, lines[at].size());
                lines[at].insert(where, fuzz.PickValueInArray(kBlanks));
                break;
            }
            case 4:
                touch(at);
                ends[at] = fuzz.PickValueInArray(kLineEnds);
                break;
            case 5:  // joined with the next line, as chat does
                touch(at);
                ends[at] = fuzz.ConsumeBool() ? " " : "\xC2\xA0";
                break;
            case 6: {  // cut in two
                touch(at);
                const std::size_t where =
                    fuzz.ConsumeIntegralInRange<std::size_t>(0, lines[at].size());
                lines.insert(lines.begin() + position + 1, lines[at].substr(where));
                lines[at].resize(where);
                ends.insert(ends.begin() + position + 1, "\n");
                ids.insert(ids.begin() + position + 1, ids[at]);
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
        if (whole.checked || !markersTouched) {
            check(whole.checked);
            check(whole.block == block);
        }
    }
    if (changes == 0) {
        check(whole.error == kestrune::ArmorError::None && whole.checked && whole.block == block);
    }
    return 0;
}
