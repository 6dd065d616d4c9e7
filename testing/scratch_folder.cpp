/*
 * Provides the tests' small file helpers and a scratch folder that owns everything under it. The
 * constructor makes a uniquely named folder, and the mount helpers record each mount point. The
 * destructor unmounts the recorded points in reverse order, then removes the tree.
 */
#include "testing/scratch_folder.h"

#include <stdlib.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrune::testfiles {

namespace fs = std::filesystem;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
    // Parent folders are not created here; a missing one makes the stream fail and the call throw.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes patternBytes(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : bytes) {
        // A linear congruential step that wraps modulo 2^32, keeping the top byte. Seed 1 gives
        // state 1015568748 = 0x3C88596C, so the first byte is 0x3C.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

ScratchFolder::ScratchFolder(std::string_view prefix) {
    // mkdtemp replaces the six X characters in place, so it is given the string's own writable
    // buffer.
    std::string pattern = fs::temp_directory_path() / (std::string(prefix) + ".XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder: " +
                                 std::string(std::strerror(errno)));
    }
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // Reverse order undoes a mount made inside an earlier one first; MNT_DETACH detaches a busy
    // mount instead of failing.
    for (auto mount = m_mounts.rbegin(); mount != m_mounts.rend(); ++mount) {
        ::umount2(mount->c_str(), MNT_DETACH);
    }
    std::error_code ignored;
    // Owner permissions are added back to the root so it can be listed and emptied even if its
    // mode was changed; errors are ignored because a destructor must not throw.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

std::set<std::string> ScratchFolder::entries(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? m_path : folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool ScratchFolder::mountTmpfs(const std::string& name, std::uint64_t sizeBytes,
                               std::string& reason) {
    const fs::path target = m_path / name;
    fs::create_directory(target);
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    // The subfolder is recorded only after the mount succeeds, so the destructor unmounts only
    // real mounts.
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason =
            std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "); run as root";
        return false;
    }
    m_mounts.push_back(target);
    return true;
}

bool ScratchFolder::remountReadOnly(const std::string& name, std::string& reason) {
    const fs::path target = m_path / name;
    // MS_REMOUNT changes the flags of the mount already at target, so name must already be a mount
    // point.
    if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        reason = std::string("cannot remount read-only (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

void ScratchFolder::unmountAtEnd(const fs::path& mountPoint) {
    m_mounts.push_back(mountPoint);
}

}  // namespace kestrune::testfiles
