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

    // Creates the temporary file. False on failure; error() says why.
    [[nodiscard]] bool open();
    // Appends bytes; a short write (full disk) is a failure.
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes);
    // Flushes to disk and replaces the target. After a failure nothing of the write remains.
    [[nodiscard]] bool commit();
    // Drops the temporary file; the target is untouched.
    void discard();

    [[nodiscard]] std::error_code error() const { return m_error; }
    [[nodiscard]] const std::filesystem::path& target() const { return m_target; }
    [[nodiscard]] const std::filesystem::path& temporaryPath() const { return m_temporary; }

private:
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    std::error_code m_error;
};

}  // namespace kestrune
