// The one block reader fed text and bytes in pieces the fuzzer chooses: whatever the cuts, it
// must end with the same problem and give the same bytes as when fed the whole input at once,
// give nothing after a problem, never release a start that fails a check it was asked for, and,
// for armor it accepts, give exactly what the armor's own whole-text reader gives. A loop that
// never ends (a line's end searched for from the wrong place) fails by the per-input timeout of
// fuzz_block_reader.options.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "cipher/armor.h"
#include "cipher/block_header.h"
#include "cipher/block_reader.h"

namespace {

using kestrune::BlockForm;
using kestrune::BlockProblem;
using kestrune::BlockReader;

struct Read {
    BlockProblem problem = BlockProblem::None;
    kestrune::ArmorError armorError = kestrune::ArmorError::None;
    std::vector<std::uint8_t> bytes;
};

Read readInPieces(std::span<const std::uint8_t> input, BlockForm form, bool check,
                  std::size_t piece) {
    Read read;
    bool afterProblem = false;
    BlockReader reader(form, check, [&](std::span<const std::uint8_t> bytes) {
        if (afterProblem) {
            std::abort();  // nothing may come out once the reader has refused
        }
        read.bytes.insert(read.bytes.end(), bytes.begin(), bytes.end());
    });
    while (!input.empty()) {
        const std::size_t length = std::min(piece, input.size());
        if (reader.add(input.first(length)) != BlockProblem::None) {
            afterProblem = true;
        }
        input = input.subspan(length);
    }
    if (!afterProblem) {
        reader.finish();
    }
    read.problem = reader.problem();
    read.armorError = reader.armorError();
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const BlockForm form = (data[0] & 1) != 0 ? BlockForm::Armored : BlockForm::Binary;
    const bool check = (data[0] & 2) != 0;
    const std::size_t piece = 1 + data[1] % 97;
    const std::span<const std::uint8_t> input(data + 2, size - 2);

    const Read whole = readInPieces(input, form, check, input.size() + 1);
    const Read pieces = readInPieces(input, form, check, piece);
    if (whole.problem != pieces.problem || whole.armorError != pieces.armorError) {
        std::abort();
    }
    // After a problem found midway, how much went out before may differ with the cuts; a block
    // that was read whole must be the same.
    if (whole.problem == BlockProblem::None && whole.bytes != pieces.bytes) {
        std::abort();
    }
    if (whole.problem == BlockProblem::None) {
        if (whole.bytes.size() < kestrune::kMinimumBlockSize) {
            std::abort();
        }
        if (check && !kestrune::ReadBlockHeader(whole.bytes)) {
            std::abort();
        }
        if (form == BlockForm::Armored) {
            const kestrune::DearmoredBlock dearmored = kestrune::DearmorBlock(
                std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
            if (dearmored.error != kestrune::ArmorError::None || dearmored.block != whole.bytes) {
                std::abort();
            }
        } else if (whole.bytes != std::vector<std::uint8_t>(input.begin(), input.end())) {
            std::abort();
        }
    }
    return 0;
}
