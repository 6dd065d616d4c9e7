#pragma once

// The input of a file command, read once from start to end in pieces.
//
// A regular file with a known size is read through the page cache without a copy: it is mapped a
// window of a few MiB at a time, in order, and each window is unmapped before the next, so memory
// stays flat whatever the size. Anything else (pipe, terminal, FIFO, a /proc file whose size
// reads as 0) is read with read() to its end. A regular file that changes while it is read
// (shrinks, grows, is rewritten or replaced under its name) is a failure, FileProblem::
// InputChanged, never a result made of two versions; a file that shrinks under a mapping does not
// end the process with SIGBUS. A file that cannot be mapped (FUSE with direct_io) is read with
// read() instead; a file of the kernel's pseudo file systems (sysfs, /proc, debugfs, cgroups) is
// read to its end like a pipe, since its size and time mean nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/file_error.h"

namespace kestrune {

class FileInput {
public:
    struct OpenOptions {
        // Refuse anything but a regular file (FileProblem::NotRegularFile). The file is opened
        // without blocking either way, so a FIFO with no writer cannot hang the caller.
        bool regularFileOnly = false;
    };

    // Opens path; throws FileError (role Input) when it cannot be opened or is a folder.
    [[nodiscard]] static FileInput open(const std::filesystem::path& path, OpenOptions options);
    [[nodiscard]] static FileInput open(const std::filesystem::path& path) {
        return open(path, OpenOptions{});
    }
    // Standard input; its path() is empty. Throws FileError (FileProblem::StandardInputClosed)
    // when the process was started with it closed.
    [[nodiscard]] static FileInput standardInput();

    FileInput(FileInput&&) noexcept;
    FileInput& operator=(FileInput&&) noexcept;
    ~FileInput();

    [[nodiscard]] const std::filesystem::path& path() const;
    // The size, when the input is a regular file whose size is known; nothing for a stream.
    [[nodiscard]] std::optional<std::uint64_t> size() const;

    // Up to count bytes from the start, without consuming them (for the empty and too-short tests
    // and the block check). Fewer only when the input is shorter. Throws FileError.
    [[nodiscard]] std::span<const std::uint8_t> head(std::size_t count);

    // Takes a new reference snapshot of a regular file (size, modification time, identity) after
    // a pause in which it may legitimately have changed, such as a save dialog. Call before the
    // first next(). Throws FileError.
    void refresh();

    // The next piece, valid until the following call; empty at the end of the input, after the
    // input was checked not to have changed. Throws FileError.
    [[nodiscard]] std::span<const std::uint8_t> next();

    // The most a new file made from this input may grant (read and write bits; never execute):
    // a regular file's own, as cp gives its copy, so that the plaintext of a private block is no
    // more open than the block; 0666 for a stream. The umask and a folder's default ACL narrow it
    // further when the file is made.
    [[nodiscard]] unsigned permissionsForNewFile() const;

    // The bytes handed out by next() so far.
    [[nodiscard]] std::uint64_t consumed() const;

    // True when path names this very file (same device and inode), through any link.
    [[nodiscard]] bool isSameFileAs(const std::filesystem::path& other) const;
    // True when the open descriptor fd refers to this very file.
    [[nodiscard]] bool isSameFileAs(int fd) const;

private:
    struct State;
    explicit FileInput(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace kestrune
