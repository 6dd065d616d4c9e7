#include "app/cli/progress_line.h"

#include <gtest/gtest.h>

namespace kestrune::cli {
namespace {

TEST(ProgressLine, Words) {
    struct Case {
        Progress progress;
        const char* text;
    };
    constexpr std::uint64_t kMiB = 1 << 20;
    const Case cases[] = {
        {{0, 100 * kMiB, 0, 1, 1}, "0 B of 100.0 MiB"},
        {{512, std::nullopt, 1, 1, 1}, "512 B, 512 B/s"},
        {{25 * kMiB, 100 * kMiB, 2, 1, 1}, "25.0 MiB of 100.0 MiB, 12.5 MiB/s, 6 s left"},
        {{3 * kMiB, std::nullopt, 1.5, 2, 5}, "3.0 MiB, 2.0 MiB/s, file 2 of 5"},
        {{kMiB, 100 * kMiB, 1, 3, 3},
         "1.0 MiB of 100.0 MiB, 1.0 MiB/s, 1 min 39 s left, file 3 of 3"},
        {{kMiB, 8000 * kMiB, 1, 1, 1}, "1.0 MiB of 7.8 GiB, 1.0 MiB/s, 2 h 13 min left"},
        {{100 * kMiB, 100 * kMiB, 4, 1, 1}, "100.0 MiB of 100.0 MiB, 25.0 MiB/s, 0 s left"},
        // A file that grew past its size is reported by the pipeline; no negative time here.
        {{101 * kMiB, 100 * kMiB, 4, 1, 1}, "101.0 MiB of 100.0 MiB, 25.2 MiB/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressText(c.progress), c.text);
    }
}

}  // namespace
}  // namespace kestrune::cli
