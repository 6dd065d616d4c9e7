#pragma once

// A fresh folder per test, files in it, and small tmpfs mounts for the full-disk and read-only
// cases.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kestrune::cli::testing {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
[[nodiscard]] Bytes bytesOf(std::string_view text);
// Deterministic, non-repeating-looking content.
[[nodiscard]] Bytes patternBytes(std::size_t size, std::uint32_t seed = 1);

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return m_path / name; }
    // The names in folder (default: this one), hidden ones included.
    [[nodiscard]] std::set<std::string> entries(const std::filesystem::path& folder = {}) const;

    // Mounts a tmpfs of sizeBytes at the new subfolder name; false (and a reason) when this
    // process may not mount. Unmounted again by the destructor.
    [[nodiscard]] bool mountTmpfs(const std::string& name, std::size_t sizeBytes,
                                  std::string& reason);
    // Makes a mounted subfolder read-only.
    [[nodiscard]] bool remountReadOnly(const std::string& name, std::string& reason);

private:
    std::filesystem::path m_path;
    std::vector<std::filesystem::path> m_mounts;
};

}  // namespace kestrune::cli::testing
