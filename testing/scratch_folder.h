#pragma once

// A fresh folder per test, removed with everything in it (and the mounts under it) at the end,
// and the small file helpers the tests around it share. The tool's tests, the run cases and the
// file-safety cases all make their folders here.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::testfiles {

using Bytes = std::vector<std::uint8_t>;

// The whole file; throws std::runtime_error when it cannot be read.
[[nodiscard]] Bytes readBytes(const std::filesystem::path& path);
// Replaces the file's content; throws std::runtime_error when it cannot be written.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
[[nodiscard]] Bytes bytesOf(std::string_view text);
// Deterministic, non-repeating-looking content.
[[nodiscard]] Bytes patternBytes(std::size_t size, std::uint32_t seed = 1);

class ScratchFolder {
public:
    // A new folder under the system's temporary folder, named prefix and six random characters.
    // Throws std::runtime_error when it cannot be made.
    explicit ScratchFolder(std::string_view prefix = "kestrune-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return m_path / name; }
    // The names in folder (default: this one), hidden ones included.
    [[nodiscard]] std::set<std::string> entries(const std::filesystem::path& folder = {}) const;

    // Mounts a tmpfs of sizeBytes at the new subfolder name; false, with the reason, where this
    // process may not mount.
    [[nodiscard]] bool mountTmpfs(const std::string& name, std::uint64_t sizeBytes,
                                  std::string& reason);
    // Makes a mounted subfolder read-only.
    [[nodiscard]] bool remountReadOnly(const std::string& name, std::string& reason);
    // A mount made some other way at mountPoint, to be undone at the end like this folder's own.
    void unmountAtEnd(const std::filesystem::path& mountPoint);

private:
    std::filesystem::path m_path;
    std::vector<std::filesystem::path> m_mounts;
};

}  // namespace kestrune::testfiles
