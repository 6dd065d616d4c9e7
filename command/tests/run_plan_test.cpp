// Planning a run: result names, and the refusals that keep a run from destroying its own inputs.

#include "command/run_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "testing/run_cases.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Encryption adds ".kes" (or ".kes.txt" when armored) to the bare file name and drops the
// directory, even when the name already ends in ".kes". Decryption strips either ending in any
// letter case, so "Report.Kes.TXT" gives "Report". A name with neither ending, or one that is only
// the ending, is kept whole.
TEST(ResultFileName, AddsOrRemovesTheBlockExtension) {
    const struct {
        Direction direction;
        const char* input;
        bool armored;
        const char* result;
    } cases[] = {
        {Direction::Encrypt, "dir/report.pdf", false, "report.pdf.kes"},
        {Direction::Encrypt, "report.kes", false, "report.kes.kes"},
        {Direction::Encrypt, "dir/report.pdf", true, "report.pdf.kes.txt"},
        {Direction::Decrypt, "in/report.pdf.kes", false, "report.pdf"},
        {Direction::Decrypt, "REPORT.KES", false, "REPORT"},
        {Direction::Decrypt, "in/report.pdf.kes.txt", false, "report.pdf"},
        {Direction::Decrypt, "Report.Kes.TXT", false, "Report"},
        {Direction::Decrypt, "mail.txt", false, "mail.txt"},
        {Direction::Decrypt, "attachment", false, "attachment"},
        {Direction::Decrypt, ".kes", false, ".kes"},  // a hidden file, not an extension
        {Direction::Decrypt, ".kes.txt", false, ".kes.txt"},
    };
    for (const auto& c : cases) {
        // Streaming the input names the failing row, since all cases share one expectation.
        EXPECT_EQ(ResultFileName(c.direction, c.input, c.armored), fs::path(c.result)) << c.input;
    }
}

// Each test plans against paths under its own RunRoot.
class PlanRunTest : public ::testing::Test {
protected:
    // Creates any missing parent folders first, so names like "x/a" work, then writes the content
    // and returns the full path.
    fs::path file(const std::string& name, const std::string& content = "data") {
        const fs::path path = m_root.path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        return path;
    }
    // Only builds the path and creates nothing, for targets and folders whose absence the test
    // relies on.
    fs::path at(const std::string& name) const { return m_root.path() / name; }

    runcases::RunRoot m_root;
};

// The target names the only input, so without consent the plan is refused with ownInput set. With
// consent the same plan goes ahead, and that file is counted by replacedInputs.
TEST_F(PlanRunTest, TargetThatIsItsOwnInputNeedsConsent) {
    const fs::path inputs[] = {file("a")};
    const Destination destination{Destination::Kind::File, at("a")};
    const RunPlan refused = PlanRun(Direction::Encrypt, inputs, destination, false);
    EXPECT_EQ(refused.problem, PlanProblem::TargetIsInput);
    EXPECT_TRUE(refused.ownInput);
    const RunPlan allowed = PlanRun(Direction::Encrypt, inputs, destination, true);
    ASSERT_FALSE(allowed.refused());
    EXPECT_TRUE(allowed.files.front().replacesOwnInput);
    EXPECT_EQ(allowed.replacedInputs(), 1u);
}

// The symlink out/a.kes resolves to out/../y/b, which is the second input. The target planned for
// x/a would therefore overwrite y/b. Consent never lifts this: the plan names y/b in otherInput,
// leaves ownInput false and holds no files.
TEST_F(PlanRunTest, TargetThatIsAnotherInputIsAlwaysRefused) {
    const fs::path inputs[] = {file("x/a"), file("y/b")};
    fs::create_directory(at("out"));
    fs::create_symlink("../y/b", at("out/a.kes"));
    for (const bool consent : {false, true}) {
        const RunPlan plan =
            PlanRun(Direction::Encrypt, inputs, {Destination::Kind::Folder, at("out")}, consent);
        EXPECT_EQ(plan.problem, PlanProblem::TargetIsInput);
        EXPECT_FALSE(plan.ownInput);
        EXPECT_EQ(plan.otherInput, at("y/b"));
        EXPECT_TRUE(plan.files.empty());
    }
}

// The empty input path is read from standard input here. dup keeps the real descriptor 0, and dup2
// points it at file f for the two plans only. It is restored before any expectation runs, and an
// open failure returns before descriptor 0 is touched, so later tests still read the real standard
// input.
TEST_F(PlanRunTest, StandardInputThatIsAFileCountsAsAnInput) {
    const fs::path input = file("f");
    const int saved = ::dup(STDIN_FILENO);
    const int fd = ::open(input.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    const fs::path inputs[] = {fs::path()};
    const RunPlan toItself =
        PlanRun(Direction::Encrypt, inputs, {Destination::Kind::File, input}, false);
    const RunPlan toDevStdin =
        PlanRun(Direction::Encrypt, inputs, {Destination::Kind::File, "/dev/stdin"}, false);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(fd);
    EXPECT_EQ(toItself.problem, PlanProblem::TargetIsInput);
    EXPECT_EQ(toDevStdin.problem, PlanProblem::TargetIsInput);
}

// Both inputs are named "notes", so both would become out/notes.kes, and consent does not help.
TEST_F(PlanRunTest, SharedTargetsAndRepeatedInputsAreRefused) {
    const fs::path sameName[] = {file("x/notes"), file("y/notes")};
    fs::create_directory(at("out"));
    EXPECT_EQ(
        PlanRun(Direction::Encrypt, sameName, {Destination::Kind::Folder, at("out")}, true).problem,
        PlanProblem::TargetShared);

    // b is a hard link to a, so the two paths are one file even though their names differ.
    const fs::path a = file("a");
    fs::create_hard_link(a, at("b"));
    const fs::path twice[] = {a, at("b")};
    EXPECT_EQ(PlanRun(Direction::Decrypt, twice, {Destination::Kind::OwnInput, {}}, true).problem,
              PlanProblem::InputGivenTwice);
}

// A destination folder that does not exist refuses the run and carries the errno condition in
// folderError.
TEST_F(PlanRunTest, MissingFolderAndExistingTargetsAreReported) {
    const fs::path inputs[] = {file("in/a"), file("in/b")};
    const RunPlan missing =
        PlanRun(Direction::Encrypt, inputs, {Destination::Kind::Folder, at("nowhere")}, false);
    EXPECT_EQ(missing.problem, PlanProblem::FolderUnusable);
    EXPECT_EQ(missing.folderError, std::errc::no_such_file_or_directory);

    // This creates the out folder and an existing target for a only.
    file("out/a.kes");
    const RunPlan plan =
        PlanRun(Direction::Encrypt, inputs, {Destination::Kind::Folder, at("out")}, false);
    // An existing target is counted but not refused. replacedInputs stays 0 because it is not an
    // input. files follows input order, so files[1] belongs to b.
    ASSERT_FALSE(plan.refused());
    EXPECT_EQ(plan.existingTargets(), 1u);
    EXPECT_EQ(plan.replacedInputs(), 0u);
    EXPECT_EQ(plan.files[1].target, at("out/b.kes"));
}

// A destination that keeps existing targets (-n) marks each of them kept, and only them; the
// refusals stay as they were.
TEST_F(PlanRunTest, KeptTargetsAreMarked) {
    const fs::path inputs[] = {file("in/a"), file("in/b")};
    file("out/a.kes");
    Destination folder{Destination::Kind::Folder, at("out")};
    folder.keepExisting = true;
    // Only a's target exists, so only files[0] is kept.
    const RunPlan plan = PlanRun(Direction::Encrypt, inputs, folder, false);
    ASSERT_FALSE(plan.refused());
    EXPECT_TRUE(plan.files[0].kept);
    EXPECT_FALSE(plan.files[1].kept);
    // Without keepExisting, the same existing target is not marked.
    EXPECT_FALSE(PlanRun(Direction::Encrypt, inputs, {Destination::Kind::Folder, at("out")}, false)
                     .files[0]
                     .kept);
    // keepExisting on a default Destination, named here as standard output, leaves files[0]
    // unmarked.
    Destination toStandardOutput;
    toStandardOutput.keepExisting = true;
    EXPECT_FALSE(PlanRun(Direction::Encrypt, inputs, toStandardOutput, false).files[0].kept);
    // keepExisting does not turn the refusal of writing onto another input into a kept target.
    Destination ontoInput{Destination::Kind::File, inputs[1]};
    ontoInput.keepExisting = true;
    const fs::path one[] = {inputs[0]};
    EXPECT_EQ(PlanRun(Direction::Encrypt, inputs, ontoInput, false).problem,
              PlanProblem::TargetIsInput);
    // A target file that does not exist is never marked kept.
    EXPECT_FALSE(PlanRun(Direction::Encrypt, one, {Destination::Kind::File, at("new")}, false)
                     .files[0]
                     .kept);
}

}  // namespace
}  // namespace kestrune
