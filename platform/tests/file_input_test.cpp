/*
 * Tests FileInput on regular files, a /proc file, a pipe on standard input, a FIFO, folders,
 * missing files and files changed while being read. Each read goes through next() until it returns
 * an empty piece, and the bytes are compared with a position-dependent pattern; head(), size() and
 * consumed() are checked along the way. Failures are expected as FileError exceptions that carry a
 * FileProblem, a role and an errno reason. Each Scratch folder is removed with everything in it
 * when the test ends.
 */
#include "platform/file_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The sizes below are chosen around multiples of 8 MiB.
constexpr std::size_t kMiB = std::size_t{1} << 20;

class Scratch {
public:
    // mkdtemp rewrites the XXXXXX inside the string itself, hence a mutable copy of the pattern.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "file_input_test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(m_path); }
    [[nodiscard]] fs::path file(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

// Bytes vary with position, and the i >> 13 term shifts the sequence every 8 KiB, so a piece taken
// from the wrong offset would not match.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 13));
    }
    return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Reads to the end; calls between(piecesSoFar) after each piece.
Bytes readAll(FileInput& input, const std::function<void(int)>& between = {}) {
    Bytes all;
    int pieces = 0;
    // An empty piece marks the end; between gets the count of pieces read so far, starting at 1.
    for (auto piece = input.next(); !piece.empty(); piece = input.next()) {
        all.insert(all.end(), piece.begin(), piece.end());
        if (between) {
            between(++pieces);
        }
    }
    return all;
}

TEST(FileInput, ReadsRegularFilesOfEverySizeAroundItsWindows) {
    Scratch scratch;
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4095}, 8 * kMiB - 1, 8 * kMiB, 8 * kMiB + 1, 17 * kMiB + 3}) {
        SCOPED_TRACE(size);
        const Bytes content = pattern(size);
        writeFile(scratch.file("in"), content);
        FileInput input = FileInput::open(scratch.file("in"));
        EXPECT_EQ(input.size(), size);
        const auto head = input.head(9);
        // head(9) gives at most the whole file, so a 1-byte file yields 1 byte.
        EXPECT_EQ(
            Bytes(head.begin(), head.end()),
            Bytes(content.begin(), content.begin() + std::min<std::ptrdiff_t>(
                                                         9, static_cast<std::ptrdiff_t>(size))));
        EXPECT_EQ(readAll(input), content);
        EXPECT_EQ(input.consumed(), size);
    }
}

TEST(FileInput, ASizeOfZeroIsUnknownNotEmpty) {
    // /proc files report size 0 and still have content.
    FileInput input = FileInput::open("/proc/self/status", {.regularFileOnly = true});
    // A reported size of 0 becomes no size at all, and head() and next() still find content.
    EXPECT_FALSE(input.size().has_value());
    EXPECT_FALSE(input.head(1).empty());
    const Bytes all = readAll(input);
    EXPECT_NE(std::string(all.begin(), all.end()).find("Name:"), std::string::npos);
}

TEST(FileInput, StreamsKeepTheirHeadForTheRead) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const Bytes content = pattern(300000);
    // 300000 bytes exceed a pipe's default capacity, so the writer blocks until the reader drains
    // the pipe, and it must run on its own thread.
    std::thread writer([&] {
        // Dribbles the first bytes one at a time, so head() has to wait for them.
        for (std::size_t i = 0; i < 5; ++i) {
            (void)!::write(pipeEnds[1], content.data() + i, 1);
        }
        std::size_t done = 5;
        while (done < content.size()) {
            const ssize_t n = ::write(pipeEnds[1], content.data() + done, content.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
        ::close(pipeEnds[1]);
    });
    // Standard input is swapped for the pipe's read end and restored at the end; after the close,
    // fd 0 is the only read end.
    const int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(pipeEnds[0], STDIN_FILENO);
    ::close(pipeEnds[0]);
    {
        FileInput input = FileInput::standardInput();
        EXPECT_FALSE(input.size().has_value());
        // head() must wait for all 9 bytes instead of returning the fewer that have arrived, hence
        // ASSERT on the exact size.
        const auto head = input.head(9);
        ASSERT_EQ(head.size(), 9u);
        EXPECT_EQ(Bytes(head.begin(), head.end()), Bytes(content.begin(), content.begin() + 9));
        // The bytes head() took are not lost: the full read still starts at the first byte.
        EXPECT_EQ(readAll(input), content);
    }
    // Joined after the input is destroyed; the writer can only finish once every byte has been
    // read.
    writer.join();
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
}

TEST(FileInput, AFifoIsRefusedWithoutWaitingWhereOnlyRegularFilesDo) {
    Scratch scratch;
    const fs::path fifo = scratch.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO that has no writer would block forever, so the refusal must come without a
    // blocking open.
    try {
        // No writer: a blocking open would never return.
        (void)FileInput::open(fifo, {.regularFileOnly = true});
        FAIL() << "a FIFO was accepted";
    } catch (const FileError& error) {
        EXPECT_TRUE(error.is(FileProblem::NotRegularFile));
        // The error names the path that was asked for.
        EXPECT_EQ(error.path(), fifo);
    }
}

TEST(FileInput, FoldersAndMissingFilesFailWithTheirReason) {
    Scratch scratch;
    // scratch.file("") is the scratch folder itself, which is why that case expects
    // is_a_directory.
    const struct {
        fs::path path;
        std::errc reason;
    } cases[] = {
        {scratch.file("absent"), std::errc::no_such_file_or_directory},
        {scratch.file(""), std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        try {
            (void)FileInput::open(c.path);
            ADD_FAILURE() << c.path;
        } catch (const FileError& error) {
            EXPECT_EQ(error.role(), FileRole::Input);
            EXPECT_EQ(error.reason(), std::make_error_code(c.reason)) << c.path;
        }
    }
}

// Another program changes the file after the first piece has been read: the read fails, and
// never ends with SIGBUS, however the file changed.
TEST(FileInput, AFileThatChangesWhileReadFails) {
    const struct {
        const char* what;
        std::function<void(const fs::path&, const fs::path&)> change;
    } cases[] = {
        {"shrinks under the mapping",
         [](const fs::path& in, const fs::path&) { fs::resize_file(in, 9 * kMiB); }},
        {"shrinks to nothing", [](const fs::path& in, const fs::path&) { fs::resize_file(in, 0); }},
        {"grows", [](const fs::path& in, const fs::path&) { fs::resize_file(in, 40 * kMiB); }},
        {"is rewritten at its size",
         [](const fs::path& in, const fs::path&) {
             // A later modification time than the one taken when reading began.
             const int fd = ::open(in.c_str(), O_WRONLY);
             // UTIME_OMIT leaves the access time; UTIME_NOW moves the modification time to now,
             // after reading began. The write at 20 MiB keeps the size at 30 MiB.
             const timespec later[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
             (void)!::pwrite(fd, "x", 1, 20 * kMiB);
             ::futimens(fd, later);
             ::close(fd);
         }},
        {"is replaced under its name",
         [](const fs::path& in, const fs::path& other) { fs::rename(other, in); }},
    };
    // The replacement file has the same content, so this case can only be noticed through the
    // file's identity, not its bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        const fs::path in = scratch.file("in");
        writeFile(in, pattern(30 * kMiB));
        writeFile(scratch.file("other"), pattern(30 * kMiB));
        FileInput input = FileInput::open(in);
        try {
            (void)readAll(input, [&](int pieces) {
                // The change comes after the first piece, so reading has already begun and the
                // change must be noticed on a later piece.
                if (pieces == 1) {
                    c.change(in, scratch.file("other"));
                }
            });
            ADD_FAILURE() << "the change went unnoticed";
        } catch (const FileError& error) {
            EXPECT_TRUE(error.is(FileProblem::InputChanged)) << error.what();
        }
    }
}

// Without a thread to map ahead (a limit on processes), the file is read with read() instead of
// failing with "Resource temporarily unavailable". Run in a child as nobody, whose limit of
// processes can be set to what it has already.
TEST(FileInput, ReadsWithoutTheMappingThreadWhenNoneCanStart) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can run the reader as nobody under a limit of processes";
    }
    Scratch scratch;
    const Bytes data = pattern(9 * kMiB + 3);
    writeFile(scratch.file("in"), data);
    ::chmod(scratch.file("in").c_str(), 0644);
    ::chmod(scratch.file("").c_str(), 0755);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A limit of zero processes for nobody means no new thread can start, so FileInput has to
        // read without its mapping thread.
        const rlimit none{0, 0};
        // setgid comes before setuid, since once the user is nobody the group can no longer be
        // changed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0) {
            ::_exit(2);
        }
        try {
            FileInput input = FileInput::open(scratch.file("in"));
            ::_exit(readAll(input) == data ? 0 : 1);
        } catch (const FileError&) {
            ::_exit(3);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: wrong bytes, 2: could not become nobody under the limit, 3: the read failed";
}

// Identity is that of the file, so a symlink to it matches, another file with the same content
// does not, and a missing path is false rather than an error.
TEST(FileInput, KnowsItsOwnFileThroughAnyName) {
    Scratch scratch;
    writeFile(scratch.file("in"), pattern(10));
    fs::create_symlink(scratch.file("in"), scratch.file("link"));
    writeFile(scratch.file("other"), pattern(10));
    FileInput input = FileInput::open(scratch.file("in"));
    EXPECT_TRUE(input.isSameFileAs(scratch.file("link")));
    EXPECT_FALSE(input.isSameFileAs(scratch.file("other")));
    EXPECT_FALSE(input.isSameFileAs(scratch.file("absent")));
}

}  // namespace
}  // namespace kestrune
