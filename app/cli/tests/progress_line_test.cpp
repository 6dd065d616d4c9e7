#include "app/cli/progress_line.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <vector>

#include "app/cli/translation.h"

namespace kestrune::cli {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1 << 20;

TEST(ProgressLine, Words) {
    struct Case {
        Progress progress;
        const char* text;
    };
    const Case cases[] = {
        {{0, 100 * kMiB, std::nullopt, std::nullopt, 1, 1}, "0 bytes of 100.00 MiB"},
        {{1, std::nullopt, 1.0, std::nullopt, 1, 1}, "1 byte, 1 byte/s"},
        {{512, std::nullopt, 512.0, std::nullopt, 1, 1}, "512 bytes, 512 bytes/s"},
        {{1023, 1024, 1023.0, 0s, 1, 1}, "1023 bytes of 1.00 KiB, 1023 bytes/s, 0 s left"},
        {{25 * kMiB, 100 * kMiB, 12.5 * kMiB, 6s, 1, 1},
         "25.00 MiB of 100.00 MiB, 12.50 MiB/s, 6 s left"},
        {{3 * kMiB, std::nullopt, 2.0 * kMiB, std::nullopt, 2, 5},
         "3.00 MiB, 2.00 MiB/s, file 2 of 5"},
        {{kMiB, 100 * kMiB, 1.0 * kMiB, 99s, 3, 3},
         "1.00 MiB of 100.00 MiB, 1.00 MiB/s, 1 min 39 s left, file 3 of 3"},
        {{kMiB, 8000 * kMiB, 1.0 * kMiB, 7999s, 1, 1},
         "1.00 MiB of 7.81 GiB, 1.00 MiB/s, 2 h 13 min left"},
        // The window's example: what Qt's file dialog shows for the same 2 GiB file.
        {{886 * kMiB, 2048 * kMiB, 886.0 * kMiB, 1s, 1, 1},
         "886.00 MiB of 2.00 GiB, 886.00 MiB/s, 1 s left"},
        // The unit changes at the power of two, as in the dialog, not where the figure rounds.
        {{kMiB - 1, std::nullopt, kMiB - 1.0, std::nullopt, 1, 1}, "1024.00 KiB, 1024.00 KiB/s"},
        {{100 * kMiB, 100 * kMiB, 25.0 * kMiB, 0s, 1, 1},
         "100.00 MiB of 100.00 MiB, 25.00 MiB/s, 0 s left"},
        // No rate yet: neither rate nor time left.
        {{kMiB, 100 * kMiB, std::nullopt, 5s, 1, 2}, "1.00 MiB of 100.00 MiB, file 1 of 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressText(c.progress), c.text);
    }
}

// The same words in Chinese, one plural form: "1 字节" as "2 字节", never a stray English "s".
TEST(ProgressLine, WordsInChinese) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ::setenv("LANGUAGE", "zh_CN", 1);
    bindtextdomain(kTextDomain, KESTRUNE_TEST_LOCALE_DIR);
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    struct Case {
        Progress progress;
        const char* text;
    };
    const Case cases[] = {
        {{1, std::nullopt, 1.0, std::nullopt, 1, 1}, "1 字节，每秒 1 字节"},
        {{2, 1024, 2.0, 511s, 1, 1}, "2 字节 / 1.00 KiB，每秒 2 字节，还需约 8 分 31 秒"},
        {{25 * kMiB, 100 * kMiB, 12.5 * kMiB, 6s, 1, 1},
         "25.00 MiB / 100.00 MiB，每秒 12.50 MiB，还需约 6 秒"},
        {{3 * kMiB, std::nullopt, 2.0 * kMiB, std::nullopt, 2, 5},
         "3.00 MiB，每秒 2.00 MiB，第 2 个文件，共 5 个"},
        {{kMiB, 8000 * kMiB, 1.0 * kMiB, 7999s, 1, 1},
         "1.00 MiB / 7.81 GiB，每秒 1.00 MiB，还需约 2 小时 13 分"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressText(c.progress), c.text);
    }
    ::unsetenv("LANGUAGE");
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(byteText(1), "1 byte");
}

// The line's rate and time left come from the one estimator both front ends use: the recent pace,
// not the whole run's average, and nothing in the first second.
TEST(ProgressLine, TakesRateAndTimeLeftFromTheRecentPace) {
    struct Step {
        std::chrono::milliseconds at;
        std::uint64_t runBytes;  // done in the whole run by then
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::uint64_t fileDone;
        std::optional<std::uint64_t> fileTotal;
        const char* text;
        std::size_t fileNumber = 1;
        std::size_t fileCount = 1;
    };
    const Case cases[] = {
        {"the first second says nothing of the rate",
         {{200ms, 50 * kMiB}, {900ms, 90 * kMiB}},
         90 * kMiB,
         100 * kMiB,
         "90.00 MiB of 100.00 MiB"},
        {"a steady pace",
         {{1000ms, 10 * kMiB}, {2000ms, 20 * kMiB}},
         20 * kMiB,
         100 * kMiB,
         "20.00 MiB of 100.00 MiB, 10.00 MiB/s, 8 s left"},
        // 100 MiB/s from the cache for 10 s, then 1 MiB/s from the disk: the whole run's average
        // would still say 84 MiB/s and a few seconds.
        {"a slower disk after the cache",
         {{10000ms, 1000 * kMiB},
          {11000ms, 1001 * kMiB},
          {12000ms, 1002 * kMiB},
          {13000ms, 1003 * kMiB},
          {14000ms, 1004 * kMiB},
          {15000ms, 1005 * kMiB},
          {16000ms, 1006 * kMiB}},
         1006 * kMiB,
         1066 * kMiB,
         "1006.00 MiB of 1.04 GiB, 1.00 MiB/s, 1 min 00 s left"},
        // The rate carries on over the run's files; the time left is the current file's.
        {"the second file of a run",
         {{1000ms, 30 * kMiB}, {2000ms, 60 * kMiB}},
         10 * kMiB,
         100 * kMiB,
         "10.00 MiB of 100.00 MiB, 30.00 MiB/s, 3 s left, file 2 of 2",
         2,
         2},
        {"a stream of unknown length",
         {{1000ms, 4 * kMiB}, {2000ms, 8 * kMiB}},
         8 * kMiB,
         std::nullopt,
         "8.00 MiB, 4.00 MiB/s"},
    };
    for (const Case& c : cases) {
        TransferRate rate;
        const TransferRate::Clock::time_point start{};
        rate.start(start);
        for (const Step& step : c.steps) {
            rate.sample(start + step.at, step.runBytes);
        }
        EXPECT_EQ(
            progressText(progressOf(rate, c.fileDone, c.fileTotal, c.fileNumber, c.fileCount)),
            c.text)
            << c.what;
    }
}

}  // namespace
}  // namespace kestrune::cli
