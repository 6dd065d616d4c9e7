// The table of runs of several files (testing/run_cases.h), run against the tool with -O.

#include <gtest/gtest.h>

#include "app/cli/tests/tool_process.h"
#include "testing/run_cases.h"

namespace {

using namespace kestrune::runcases;
using kestrune::cli::testing::runTool;

// Runs every case of the shared run table against the tool with -O pointing into a fresh root. A
// refused case must exit 1 and name the table's reason on standard error; any other case must exit
// 0. Every problem CheckRun reports, from comparing the tree with a snapshot taken before the run,
// becomes a separate failure.
class ToolRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ToolRun, EndsAsTheTableSays) {
    const RunCase& runCase = GetParam();
    RunRoot root;
    std::vector<std::string> arguments{
        runCase.direction == Direction::Encrypt ? "encrypt" : "decrypt", "-O",
        (root.path() / runCase.folder).string()};
    for (const auto& input : runCase.prepare(root.path())) {
        arguments.push_back(input.string());
    }
    // The snapshot is taken after prepare has made the inputs, so CheckRun compares against the
    // tree the tool was started on.
    const auto before = TakeTree(root.path());
    const auto result = runTool(arguments);
    if (runCase.refused) {
        EXPECT_EQ(result.exitCode, 1) << result.errorText;
        EXPECT_NE(result.errorText.find(runCase.toolReason), std::string::npos) << result.errorText;
    } else {
        EXPECT_EQ(result.exitCode, 0) << result.errorText;
    }
    for (const std::string& problem : CheckRun(runCase, root.path(), before)) {
        ADD_FAILURE() << problem;
    }
}

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'; for example "same name, twice" becomes "same_name__twice".
std::string caseName(const ::testing::TestParamInfo<RunCase>& info) {
    std::string name;
    for (const char c : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(RunCases, ToolRun, ::testing::ValuesIn(RunCases()), caseName);

}  // namespace
