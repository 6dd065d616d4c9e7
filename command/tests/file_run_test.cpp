// A run of files whose results are put in place on threads of the run's own: each file's outcome
// comes back in its turn, a commit that fails is reported for its own file, and it leaves nothing
// behind while the files around it are written.

#include "command/file_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "platform/file_output_seam.h"
#include "testing/run_cases.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKey = "run key";
constexpr int kFiles = 5;

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

Bytes dataOf(int file) {
    return Bytes(3000 + static_cast<std::size_t>(file), static_cast<std::uint8_t>('a' + file));
}

// What makes one file's commit fail, done after its output was opened and before the commit:
// someone else takes the new name meanwhile (the result never takes a name made by another), or
// an existing target is replaced by a folder meanwhile (a file cannot be renamed over it).
enum class Meanwhile { NameTaken, TargetBecameFolder };

class FileRunTest : public ::testing::TestWithParam<std::tuple<bool, std::size_t, int, Meanwhile>> {
protected:
    void TearDown() override { UseNamedTemporariesForTesting(false); }
};

TEST_P(FileRunTest, AFailedCommitIsReportedForItsFileAndLeavesNothing) {
    const auto [named, inFlight, failing, meanwhile] = GetParam();
    UseNamedTemporariesForTesting(named);
    const runcases::RunRoot root;
    const fs::path out = root.path() / "out";
    fs::create_directories(out);
    const bool existing = meanwhile == Meanwhile::TargetBecameFolder;

    std::vector<fs::path> targets;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path input = root.path() / ("in" + std::to_string(i));
        const Bytes data = dataOf(i);
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        targets.push_back(out / ("in" + std::to_string(i) + ".kes"));
        if (existing) {
            writeAll(targets.back(), "old result");
        }
    }

    // The outcomes as they are reported, with the file each was for; the sixth is a file that
    // ended before its transfer, whose report must still come in its turn.
    std::vector<std::pair<int, FileOutcome>> reports;
    {
        FileRun run(inFlight);
        for (int i = 0; i < kFiles; ++i) {
            FileInput input = FileInput::open(root.path() / ("in" + std::to_string(i)));
            FileOutput output = FileOutput::open(targets[static_cast<std::size_t>(i)], &input);
            if (i == failing) {
                if (existing) {
                    fs::remove(targets[static_cast<std::size_t>(i)]);
                    fs::create_directory(targets[static_cast<std::size_t>(i)]);
                    writeAll(targets[static_cast<std::size_t>(i)] / "kept", "someone else's");
                } else {
                    writeAll(targets[static_cast<std::size_t>(i)], "someone else's");
                }
            }
            StreamEncryptor encryptor(
                kKey, BlockSeed{.uptime = 1000u + static_cast<unsigned>(i), .mask = 77});
            const FileOutcome::Status transferred = run.encrypt(
                input, std::move(output), encryptor, {}, nullptr,
                [&reports, i](const FileOutcome& outcome) { reports.emplace_back(i, outcome); });
            EXPECT_EQ(transferred, FileOutcome::Status::Written) << i;
        }
        run.inTurn([&reports] { reports.emplace_back(kFiles, FileOutcome{}); });
        run.finish();
    }

    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kFiles + 1));
    for (int i = 0; i < kFiles; ++i) {
        const auto& [file, outcome] = reports[static_cast<std::size_t>(i)];
        EXPECT_EQ(file, i) << "reports out of order";
        const fs::path& target = targets[static_cast<std::size_t>(i)];
        if (i == failing) {
            EXPECT_EQ(outcome.status, FileOutcome::Status::Failed);
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->role(), FileRole::Output);
            EXPECT_EQ(outcome.error->path(), target);
            EXPECT_TRUE(outcome.error->leftBehind().empty());
            EXPECT_EQ(existing ? readAll(target / "kept") : readAll(target),
                      Bytes(std::string_view("someone else's").begin(),
                            std::string_view("someone else's").end()));
        } else {
            EXPECT_EQ(outcome.status, FileOutcome::Status::Written) << i;
            EXPECT_FALSE(outcome.error.has_value()) << i;
            EXPECT_EQ(DynamicDecrypt(readAll(target), kKey), dataOf(i)) << i;
        }
    }
    EXPECT_EQ(reports.back().first, kFiles);

    // Nothing but the targets: no temporary of the failed file, nor of any other.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const fs::path& target : targets) {
        expected.push_back(target.filename().string());
    }
    EXPECT_EQ(names, expected);
}

// The way a run commits results that wait together, step by step: one flush of the file system,
// each result named without a flush of its own, one more flush. A result whose name was taken
// meanwhile fails alone and leaves nothing; an old file is replaced with its permissions.
TEST(FileRunBatch, ResultsFlushedTogetherTakeTheirNamesAndAFailureLeavesNothing) {
    for (const bool named : {false, true}) {
        UseNamedTemporariesForTesting(named);
        const runcases::RunRoot root;
        const fs::path input = root.path() / "in";
        writeAll(input, "the data");
        const fs::path out = root.path() / "out";
        fs::create_directories(out);
        writeAll(out / "old", "old content");
        fs::permissions(out / "old",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const fs::path targets[] = {out / "new", out / "old", out / "taken"};
        std::vector<FileOutput> outputs;
        for (const fs::path& target : targets) {
            FileInput in = FileInput::open(input);
            outputs.push_back(FileOutput::open(target, &in));
            outputs.back().write(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("result"), 6));
        }
        writeAll(out / "taken", "someone else's");
        ASSERT_TRUE(outputs[1].onFileSystemOf(outputs[0]));
        ASSERT_TRUE(outputs[0].flushFileSystem()) << named;
        outputs[0].commitFlushed();
        outputs[1].commitFlushed();
        EXPECT_THROW(outputs[2].commitFlushed(), FileError) << named;
        EXPECT_TRUE(outputs[0].flushFileSystem()) << "the folder, after the names";
        outputs.clear();

        EXPECT_EQ(readAll(out / "new"), Bytes({'r', 'e', 's', 'u', 'l', 't'})) << named;
        EXPECT_EQ(readAll(out / "old"), Bytes({'r', 'e', 's', 'u', 'l', 't'})) << named;
        EXPECT_EQ(fs::status(out / "old").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const std::string_view kept = "someone else's";
        EXPECT_EQ(readAll(out / "taken"), Bytes(kept.begin(), kept.end())) << named;
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) {
            ++entries;
        }
        EXPECT_EQ(entries, 3u) << "a temporary was left behind";
    }
    UseNamedTemporariesForTesting(false);
}

std::string shapeName(
    const ::testing::TestParamInfo<std::tuple<bool, std::size_t, int, Meanwhile>>& info) {
    const auto& [named, inFlight, failing, meanwhile] = info.param;
    return std::string(named ? "Named" : "Unnamed") + "_" + std::to_string(inFlight) +
           "InFlight_File" + std::to_string(failing) + "_" +
           (meanwhile == Meanwhile::NameTaken ? "NameTaken" : "TargetBecameFolder");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FileRunTest,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(std::size_t{1}, std::size_t{3}, FileRun::kCommitsInFlight),
                       ::testing::Values(0, 2, kFiles - 1),
                       ::testing::Values(Meanwhile::NameTaken, Meanwhile::TargetBecameFolder)),
    shapeName);

}  // namespace
}  // namespace kestrune
