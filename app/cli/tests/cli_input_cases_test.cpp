// The table of inputs to decrypt (testing/input_cases.h), run against the tool's decrypt -o: the
// tool's way of asking is to refuse with the --force hint, and it never writes for an input it
// refuses or asks about. recover reads the table's blocks as decrypt does.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "app/cli/tests/scratch_folder.h"
#include "app/cli/tests/tool_process.h"
#include "testing/input_cases.h"

namespace {

using namespace kestrune::inputcases;
using kestrune::cli::testing::runTool;
using kestrune::testfiles::readBytes;
using kestrune::testfiles::ScratchFolder;
using kestrune::testfiles::writeBytes;

// Part of the tool's words for each reason.
std::string toolWords(Reason reason) {
    switch (reason) {
        case Reason::Empty:
            return "is empty";
        case Reason::TooShort:
            return "too few for a block";
        case Reason::NotABlock:
            return "it is not a block";
        case Reason::NoArmor:
            return "neither a block nor holds an armored block";
        case Reason::DamagedArmor:
            return "damaged armored block";
        case Reason::None:
            break;
    }
    return "?";
}

class ToolInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(ToolInput, EndsAsTheTableSays) {
    const InputCase& row = GetParam();
    ScratchFolder folder;
    const std::filesystem::path input = folder.path() / "input";
    const std::filesystem::path output = folder.path() / "output";
    const std::filesystem::path key = folder.path() / "key";
    writeBytes(input, row.content);
    writeBytes(key, Bytes(kInputCaseKey.begin(), kInputCaseKey.end()));
    const auto result =
        runTool({"decrypt", "-k", key.string(), "-o", output.string(), input.string()});
    switch (row.outcome) {
        case Outcome::Decrypted:
            EXPECT_EQ(result.exitCode, 0) << result.errorText;
            EXPECT_EQ(readBytes(output), row.data);
            break;
        case Outcome::Asked:
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.errorText.find("--force"), std::string::npos) << result.errorText;
            EXPECT_FALSE(std::filesystem::exists(output));
            break;
        case Outcome::Refused:
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.errorText.find(toolWords(row.reason)), std::string::npos)
                << result.errorText;
            EXPECT_FALSE(std::filesystem::exists(output));
            break;
    }
    if (row.outcome == Outcome::Decrypted) {
        // recover finds a block wherever decrypt finds it, and reads it to its end.
        const auto recovered = runTool({"recover", "--json", input.string()});
        EXPECT_EQ(recovered.errorText, "");
    }
}

std::string caseName(const ::testing::TestParamInfo<InputCase>& info) {
    std::string name;
    for (const char c : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(InputCases, ToolInput, ::testing::ValuesIn(InputCases()), caseName);

}  // namespace
