#pragma once

// The output of a file command.
//
// A regular file (or a name that does not exist yet) is replaced, never overwritten in place: the
// result goes into an unnamed file in the target's folder (O_TMPFILE), which gets the old file's
// mode, ACL entries, extended attributes and, where the process may set them, owner and group,
// is flushed to disk, takes a short hidden name only once complete, and is renamed over the
// target; then the folder is flushed. A new name is given to the unnamed file directly (no
// rename), so that an append-only folder takes it; the new file gets the input's permissions at
// most (as cp gives), narrowed by the umask or the folder's default ACL. Until commit() the target
// keeps its old bytes; after any failure, a cancel, or SIGINT, SIGTERM, SIGHUP or SIGQUIT, nothing
// is left behind. Where the file system has no O_TMPFILE (FUSE, NFS, CIFS) a named temporary with
// a short name of its own stands in for it, made with the mode it ends with.
//
// A file system that keeps no permissions (vfat, FUSE with chmod refused) still takes a new file;
// a replacement there is refused only when the new file would grant more than the old one did.
//
// Refused before anything is written (FileError, role Output): a target its user may not write
// (root aside), a target with other hard links, a folder, a mount point, a target in an
// append-only folder; an existing target whose owner or group cannot be kept when that would
// widen who may use it. A temporary that cannot be removed after a failure is named in the error
// (FileError::leftBehind()).
//
// The run's promises are checked again when the result takes its name, by what the kernel does
// atomically: a new name is given with linkat() or renameat2(RENAME_NOREPLACE), so that a file
// that took the name meanwhile is never replaced (FileProblem::TargetExists); just before a
// rename over an existing target, the name must still find the file that was opened, and neither
// it nor its folder may be one of the run's inputs (OpenOptions::runInputs). A target named by a
// descriptor (/dev/fd/N, /proc/self/fd/N) is the file that descriptor has open when it is
// opened here, and is checked as that file. Where the file system takes two spellings of a name
// for one (platform/name_spelling.h), the file the target's name finds is checked under the
// spelling its folder lists.
//
// Written to directly instead: devices, FIFOs, sockets, and standard output and standard error
// (also when named as /dev/stdout, /dev/stderr, /proc/self/fd/2 and the like, or by the file they
// were redirected to), so that `>> log` appends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "platform/file_error.h"
#include "platform/file_identity.h"
#include "platform/file_input.h"

namespace kestrune {

class FileOutput {
public:
    struct OpenOptions {
        // Refuse a target that is not a regular file or a new name (FileProblem::NotRegularFile)
        // instead of writing to it directly: a FIFO without a reader would block the caller.
        bool regularFileOnly = false;
        // Never replace a file (-n, or a target its run planned as new): a target that exists
        // when opened, or that someone else makes before the result takes its name, is kept,
        // and the output fails with FileProblem::TargetExists.
        bool newFileOnly = false;
        // Every file the run reads, shared by its outputs: a target (or its folder) that is one
        // of them is refused with FileProblem::OutputIsInput, when opened and again just before
        // the result takes its name.
        std::shared_ptr<const FileIdentities> runInputs = nullptr;
        // The one input the target may be: its own, where the run replaces inputs on purpose.
        std::optional<FileIdentity> mayReplace = std::nullopt;
    };

    // How many temporary names the signal cleanup can hold at once: more than any run keeps
    // waiting (command/file_run.h).
    static constexpr std::size_t kCleanupCapacity = 1024;

    // The target at path; see above. input, when given, is the input of the same command: a
    // standard output that is that very file is refused (FileProblem::OutputIsInput), and a new
    // file gets its permissions at most. Throws FileError.
    [[nodiscard]] static FileOutput open(const std::filesystem::path& path, const FileInput* input,
                                         OpenOptions options);
    [[nodiscard]] static FileOutput open(const std::filesystem::path& path,
                                         const FileInput* input = nullptr) {
        return open(path, input, OpenOptions{});
    }
    // Standard output, written to directly; refused when it is input's own file, and when the
    // process was started with it closed (FileProblem::StandardOutputClosed; see
    // standard_streams.h).
    [[nodiscard]] static FileOutput standardOutput(const FileInput* input = nullptr);

    FileOutput(FileOutput&&) noexcept;
    FileOutput& operator=(FileOutput&&) noexcept;
    ~FileOutput();  // discards an uncommitted replacement

    [[nodiscard]] const std::filesystem::path& path() const;
    // True when the output is a terminal (nothing binary should go there).
    [[nodiscard]] bool isTerminal() const;
    // True when the target is replaced at commit(), false when written to directly.
    [[nodiscard]] bool replacesTarget() const;
    // The bytes write() has put out so far. For an output written to directly, what a reader
    // already has if the command fails now.
    [[nodiscard]] std::uint64_t bytesWritten() const;
    // The first bytes write() was given, up to kKeptStart of them: enough to judge what the data
    // is (command/data_judgement.h) once it is written.
    [[nodiscard]] std::span<const std::uint8_t> start() const;
    static constexpr std::size_t kKeptStart = 4096;

    void write(std::span<const std::uint8_t> bytes);  // throws FileError
    // Flushes and, for a replacement, puts the new file in place. Throws FileError.
    void commit();
    // Drops an uncommitted replacement; the target is untouched.
    void discard() noexcept;

    // For a run of many results at once, whose flushes one by one would each wait for the disk:
    // flushes everything written to the file system that holds this replacement's folder
    // (syncfs), this result included; also after commitFlushed(). False when that failed or
    // cannot be done here (an output written to directly, a folder that cannot be read).
    [[nodiscard]] bool flushFileSystem() noexcept;
    // True when both are replacements in folders of one file system.
    [[nodiscard]] bool onFileSystemOf(const FileOutput& other) const;
    // commit() for a result that flushFileSystem() has flushed since its last write: it takes its
    // name at once, and its folder is flushed by the caller's next flushFileSystem() on that file
    // system, which must come before anyone is told the result is in place. Throws FileError.
    void commitFlushed();

    // Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the temporary names of every uncommitted
    // replacement before the process ends with that signal, and ignores SIGXFSZ so that a file
    // size limit fails the write with EFBIG instead of killing the process. Call once, early in
    // main(). A signal the process ignores (SIGHUP under nohup) stays ignored.
    static void installSignalHandlers();

private:
    struct State;
    explicit FileOutput(std::unique_ptr<State> state);
    void commitReplacement(bool flush);
    std::unique_ptr<State> m_state;
};

}  // namespace kestrune
