#include "app/cli/progress_line.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>

#include "app/cli/translation.h"

namespace kestrune::cli {
namespace {

TEST(ProgressLine, Words) {
    struct Case {
        Progress progress;
        const char* text;
    };
    constexpr std::uint64_t kMiB = 1 << 20;
    const Case cases[] = {
        {{0, 100 * kMiB, 0, 1, 1}, "0 bytes of 100.00 MiB"},
        {{1, std::nullopt, 1, 1, 1}, "1 byte, 1 byte/s"},
        {{512, std::nullopt, 1, 1, 1}, "512 bytes, 512 bytes/s"},
        {{1023, 1024, 1, 1, 1}, "1023 bytes of 1.00 KiB, 1023 bytes/s, 0 s left"},
        {{25 * kMiB, 100 * kMiB, 2, 1, 1}, "25.00 MiB of 100.00 MiB, 12.50 MiB/s, 6 s left"},
        {{3 * kMiB, std::nullopt, 1.5, 2, 5}, "3.00 MiB, 2.00 MiB/s, file 2 of 5"},
        {{kMiB, 100 * kMiB, 1, 3, 3},
         "1.00 MiB of 100.00 MiB, 1.00 MiB/s, 1 min 39 s left, file 3 of 3"},
        {{kMiB, 8000 * kMiB, 1, 1, 1}, "1.00 MiB of 7.81 GiB, 1.00 MiB/s, 2 h 13 min left"},
        // The window's example: what Qt's file dialog shows for the same 2 GiB file.
        {{886 * kMiB, 2048 * kMiB, 1, 1, 1}, "886.00 MiB of 2.00 GiB, 886.00 MiB/s, 1 s left"},
        // The unit changes at the power of two, as in the dialog, not where the figure rounds.
        {{kMiB - 1, std::nullopt, 1, 1, 1}, "1024.00 KiB, 1024.00 KiB/s"},
        {{100 * kMiB, 100 * kMiB, 4, 1, 1}, "100.00 MiB of 100.00 MiB, 25.00 MiB/s, 0 s left"},
        // A file that grew past its size is reported by the pipeline; no negative time here.
        {{101 * kMiB, 100 * kMiB, 4, 1, 1}, "101.00 MiB of 100.00 MiB, 25.25 MiB/s"},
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
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        Progress progress;
        const char* text;
    };
    const Case cases[] = {
        {{1, std::nullopt, 1, 1, 1}, "1 字节，每秒 1 字节"},
        {{2, 1024, 1, 1, 1}, "2 字节 / 1.00 KiB，每秒 2 字节，还需约 8 分 31 秒"},
        {{25 * kMiB, 100 * kMiB, 2, 1, 1}, "25.00 MiB / 100.00 MiB，每秒 12.50 MiB，还需约 6 秒"},
        {{3 * kMiB, std::nullopt, 1.5, 2, 5}, "3.00 MiB，每秒 2.00 MiB，第 2 个文件，共 5 个"},
        {{kMiB, 8000 * kMiB, 1, 1, 1}, "1.00 MiB / 7.81 GiB，每秒 1.00 MiB，还需约 2 小时 13 分"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressText(c.progress), c.text);
    }
    ::unsetenv("LANGUAGE");
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(byteText(1), "1 byte");
}

}  // namespace
}  // namespace kestrune::cli
