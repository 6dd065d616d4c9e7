// FileOutput against the input of the same command: output appended to its own input is refused
// (`cat` refuses `cat f >> f` too), replacing the input by name is not.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_input.h"
#include "platform/file_output.h"
#include "platform/tests/file_output_test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using namespace file_output_test;

class FileOutputAndInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path() / "file-output-input-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

// Runs in a child whose standard output is `redirect`, opened for appending, as `>> redirect`.
TEST_F(FileOutputAndInputTest, StandardOutputThatIsTheInputIsRefused) {
    struct Case {
        const char* name;
        const char* redirect;  // standard output, in the folder
        const char* output;    // "-" for standard output itself
        int expected;
    };
    const Case cases[] = {
        {"cmd f >> f", "f", "-", OutcomeOf(FileProblem::OutputIsInput)},
        {"cmd -o /dev/stdout f >> f", "f", "/dev/stdout", OutcomeOf(FileProblem::OutputIsInput)},
        {"cmd -o /proc/self/fd/1 f >> f", "f", "/proc/self/fd/1",
         OutcomeOf(FileProblem::OutputIsInput)},
        {"cmd -o f f >> f", "f", "f", OutcomeOf(FileProblem::OutputIsInput)},
        {"cmd f >> log", "log", "-", kDone},
        {"cmd -o /dev/stdout f >> log", "log", "/dev/stdout", kDone},
    };
    const fs::path input = m_folder / "f";
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WriteFileBytes(input, "input\n");
        WriteFileBytes(m_folder / "log", "log\n");
        const fs::path redirect = m_folder / testCase.redirect;
        const std::string redirectBefore = ReadFileBytes(redirect);
        const int outcome = RunInChild(false, [&] {
            const int appending = ::open(redirect.c_str(), O_WRONLY | O_APPEND);
            if (appending < 0 || dup2(appending, STDOUT_FILENO) != STDOUT_FILENO) {
                return 90;
            }
            return Outcome([&] {
                FileInput in = FileInput::open(input);
                // "f" is the input by its own name.
                const std::string name = testCase.output;
                FileOutput output =
                    name == "-" ? FileOutput::standardOutput(&in)
                                : FileOutput::open(name == "f" ? input : fs::path(name), &in);
                output.write(BytesOf("appended\n"));
                output.commit();
            });
        });
        EXPECT_EQ(outcome, testCase.expected);
        EXPECT_EQ(ReadFileBytes(input), "input\n");
        EXPECT_EQ(ReadFileBytes(redirect),
                  testCase.expected == kDone ? redirectBefore + "appended\n" : redirectBefore);
    }
}

// `cmd -o f f` reads the old file while the new one is written, and replaces it at the end.
TEST_F(FileOutputAndInputTest, InputReplacedByNameIsAllowed) {
    const fs::path path = m_folder / "f";
    WriteFileBytes(path, "old");
    FileInput input = FileInput::open(path);
    FileOutput output = FileOutput::open(path, &input);
    EXPECT_TRUE(output.replacesTarget());
    output.write(BytesOf("new"));
    output.commit();
    EXPECT_EQ(ReadFileBytes(path), "new");
}

}  // namespace
}  // namespace kestrune
