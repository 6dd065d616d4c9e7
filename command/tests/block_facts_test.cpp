// What info learns from a file: a block in either form, found wherever a mail leaves it.

#include "command/block_facts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cipher/armor.h"
#include "testing/run_cases.h"

namespace kestrune {
namespace {

// For each case, writes the content to one file, reopens it, and checks kind, form, whether
// ReadBlockFacts found a block, and the total size. For blocks it also checks the data length and
// the seed read back from the header.
TEST(BlockFacts, OfEachFormOfInput) {
    const Bytes data(1000, 0x41);
    // A fixed seed makes the header's uptime 123456 and mask 9 known, so the checks below can
    // compare them.
    const Bytes block = DynamicEncrypt(data, "k", [] { return BlockSeed{123456u, 9}; });
    const std::string binary(block.begin(), block.end());
    const std::string armor = ArmorBlock(block);
    std::string cut = armor;
    // Erasing from the END line on leaves input still taken as Armored but no longer a whole
    // block.
    cut.erase(cut.find("-----END"));
    // The mail case puts the BEGIN line past kArmorSearchLength (100 KiB against 64 KiB), so it is
    // only found by reading further. The 3-byte case is below any block's size.
    const struct {
        const char* name;
        std::string content;
        InputKind kind;
        BlockForm form;
        bool isBlock;
    } cases[] = {
        {"binary block", binary, InputKind::Block, BlockForm::Binary, true},
        {"armored block", armor, InputKind::Armored, BlockForm::Armored, true},
        {"armored after 100 KiB of mail", std::string(100 << 10, 'm') + "\n" + armor,
         InputKind::Armored, BlockForm::Armored, true},
        {"armored without its END line", cut, InputKind::Armored, BlockForm::Armored, false},
        {"text", "no block here, just words\n", InputKind::Text, BlockForm::Binary, false},
        {"short", "abc", InputKind::TooShort, BlockForm::Binary, false},
    };
    runcases::RunRoot root;
    for (const auto& c : cases) {
        // Every case reuses one path, overwriting the previous case's content.
        const auto path = root.path() / "f";
        std::ofstream(path, std::ios::binary) << c.content;
        FileInput input = FileInput::open(path);
        const BlockFacts facts = ReadBlockFacts(input);
        EXPECT_EQ(facts.kind, c.kind) << c.name;
        EXPECT_EQ(facts.form, c.form) << c.name;
        EXPECT_EQ(facts.isBlock(), c.isBlock) << c.name;
        // The size is the whole input, mail and armor lines included, not just the block.
        EXPECT_EQ(facts.size, c.content.size()) << c.name;
        if (c.isBlock) {
            EXPECT_EQ(facts.dataBytes(), data.size()) << c.name;
            EXPECT_EQ(facts.header->mask, 9) << c.name;
            EXPECT_EQ(facts.header->uptime, 123456u) << c.name;
        }
    }
}

}  // namespace
}  // namespace kestrune
