#include "platform/descriptor_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace kestrune {
namespace {

// A pipe whose ends close with the test.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(ends.data()), 0); }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeEnd(std::size_t end) {
        if (ends[end] >= 0) {
            ::close(ends[end]);
            ends[end] = -1;
        }
    }
    std::array<int, 2> ends{-1, -1};
};

std::string patterned(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

TEST(DescriptorIo, ReadsUpToTheLimitAndSaysWhetherMoreFollowed) {
    struct Case {
        const char* what;
        std::size_t size;
        std::size_t limit;
        bool overLimit;
    };
    // Sizes past one read's chunk (4096) take several reads.
    const Case cases[] = {
        {"empty", 0, 16, false},
        {"below the limit", 10, 16, false},
        {"exactly the limit", 16, 16, false},
        {"one byte more", 17, 16, true},
        {"several chunks, exactly the limit", 10000, 10000, false},
        {"several chunks, one byte more", 10000, 9999, true},
        {"limit zero, nothing there", 0, 0, false},
        {"limit zero, something there", 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        const std::string sent = patterned(c.size);
        ASSERT_EQ(WriteAll(pipe.ends[1], sent), 0);
        pipe.closeEnd(1);
        const DescriptorRead read = ReadAll(pipe.ends[0], c.limit);
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.overLimit, c.overLimit);
        EXPECT_EQ(read.bytes, sent.substr(0, c.limit));
    }
}

TEST(DescriptorIo, ReportsTheReasonOfAFailedCall) {
    Pipe pipe;
    // Reading the write end and writing the read end both fail with EBADF.
    EXPECT_EQ(WriteAll(pipe.ends[0], "text"), EBADF);
    const DescriptorRead read = ReadAll(pipe.ends[1], 16);
    EXPECT_EQ(read.error, std::error_code(EBADF, std::generic_category()));
    EXPECT_TRUE(read.bytes.empty());
    // Nothing to write is no write at all, so it cannot fail.
    EXPECT_EQ(WriteAll(-1, ""), 0);
}

}  // namespace
}  // namespace kestrune
