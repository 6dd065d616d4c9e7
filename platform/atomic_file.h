#pragma once

// Replaces a file only once its new content is complete and on disk.
//
// The content goes to a temporary file in the target's folder; commit() flushes it, gives it the
// target's permissions (when the target exists) and renames it over the target. Until then the
// target keeps exactly its old bytes, and a failed or abandoned write removes the temporary file.
// The target may be a file that is still being read (the input of the same command).

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace kestrune {

class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path target);
    ~AtomicFile();  // discards an uncommitted write
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. A target that is a symbolic link is replaced where the link
    // points, and the link stays. Fails for a folder that does not exist or cannot be written,
    // and for a target that exists but is not a regular file (a folder gives EISDIR, a device or
    // pipe EINVAL: renaming over those would replace them, not write to them). False on failure;
    // error() says why.
    [[nodiscard]] bool open();
    // Appends bytes; a short write (full disk) is a failure.
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes);
    // Flushes to disk and replaces the target. After a failure nothing of the write remains.
    [[nodiscard]] bool commit();
    // Drops the temporary file; the target is untouched.
    void discard();

    [[nodiscard]] std::error_code error() const { return m_error; }
    // The file that commit() replaces: the constructor's target, with symbolic links resolved
    // once open() has run.
    [[nodiscard]] const std::filesystem::path& target() const { return m_target; }
    [[nodiscard]] const std::filesystem::path& temporaryPath() const { return m_temporary; }

    // Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of every open AtomicFile before
    // the process ends with that signal, so an interrupted write leaves nothing behind. A signal
    // the process ignores (SIGHUP under nohup) stays ignored. Call once, early in main(); it
    // replaces any handler installed before for these signals.
    static void removeTemporariesOnTerminationSignals();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    bool m_failed = false;
    std::error_code m_error;
};

}  // namespace kestrune
