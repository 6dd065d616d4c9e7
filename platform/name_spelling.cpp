/*
 * Works out whether names in a folder are compared without case, and which spelling the folder
 * itself lists. MayFoldCase goes by the file system type, and for ext4 and f2fs by the folder's
 * casefold flag, caching the answer per folder. foldedName lowers each UTF-8 character to give the
 * form that names are compared in. ListedSpelling scans the folder for the one entry that folds
 * equal to a name. TakenForOneName and IdentityOfListedName build on these: the first creates a
 * probe file when neither name exists, and the second stats a path under its listed spelling.
 */
#include "platform/name_spelling.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/system_random.h"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace kestrune {
namespace {

// File systems that name files the way Windows does, compared without case. FUSE is among them
// because what lies behind it is unknown (exfat-fuse, ntfs-3g).
constexpr std::array<unsigned long, 9> kFoldingFileSystems{
    MSDOS_SUPER_MAGIC,  // vfat
    0x2011BAB0UL,       // exfat
    0x5346544eUL,       // ntfs
    0x7366746eUL,       // ntfs3
    0x65735546UL,       // fuse
    SMB_SUPER_MAGIC,
    0xFE534D42UL,  // smb2
    0xFF534D42UL,  // cifs
    0x482bUL,      // hfsplus
};

// A descriptor of the folder that may be read and asked for its flags (an O_PATH one may not).
class ReadableFolder {
public:
    // This opens a fresh readable descriptor of the same folder (O_PATH ones allow neither readdir
    // nor ioctl). m_fd is negative when that fails.
    explicit ReadableFolder(int folderFd)
        : m_fd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~ReadableFolder() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    ReadableFolder(const ReadableFolder&) = delete;
    ReadableFolder& operator=(const ReadableFolder&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    // Hands the descriptor over (to fdopendir).
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

locale_t utf8Locale() {
    // newlocale returns (locale_t)0 when C.UTF-8 is missing; foldedName then lowers ASCII only.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

// The name's characters in lower case; a byte that starts no UTF-8 character stays itself, set
// apart from every character.
std::u32string foldedName(std::string_view name) {
    std::u32string out;
    const locale_t locale = utf8Locale();
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The character's length comes from its lead byte: 0xC3 has 110 as its top bits, so it is
        // 2. A stray continuation byte or an invalid lead byte gives 0.
        int length = byte < 0x80           ? 1
                     : (byte >> 5) == 0x6  ? 2
                     : (byte >> 4) == 0xE  ? 3
                     : (byte >> 3) == 0x1E ? 4
                                           : 0;
        char32_t c = length == 1   ? byte
                     : length == 2 ? byte & 0x1F
                     : length == 3 ? byte & 0x0F
                                   : byte & 0x07;
        // Example: "É" is C3 89. c starts as 0x03, and (0x03 << 6) | 0x09 = 0xC9, which towlower_l
        // turns into 0xE9. A missing or non-continuation byte sets length to 0.
        for (int k = 1; k < length; ++k) {
            if (i + static_cast<std::size_t>(k) >= name.size() ||
                (static_cast<unsigned char>(name[i + static_cast<std::size_t>(k)]) & 0xC0) !=
                    0x80) {
                length = 0;
                break;
            }
            c = (c << 6) |
                (static_cast<unsigned char>(name[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        if (length == 0) {
            out.push_back(0x110000 + byte);  // outside Unicode: matches only itself
            // Only the lead byte is consumed, so the bytes after a bad sequence are read again as
            // starts of characters.
            ++i;
            continue;
        }
        if (locale != static_cast<locale_t>(0)) {
            c = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale));
        } else if (c < 0x80) {
            c = static_cast<char32_t>(std::tolower(static_cast<int>(c)));
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool exists(int folderFd, const std::string& name) {
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW makes a dangling symlink count as existing.
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool MayFoldCase(int folderFd) {
    struct statfs fileSystem {};
    if (::fstatfs(folderFd, &fileSystem) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(fileSystem.f_type);
    if (std::find(kFoldingFileSystems.begin(), kFoldingFileSystems.end(), type) !=
        kFoldingFileSystems.end()) {
        return true;
    }
    if (type != EXT4_SUPER_MAGIC && type != F2FS_SUPER_MAGIC) {
        return false;
    }
    // A folder is marked casefold only while it is empty, so once looked at, a folder's answer
    // holds for the rest of the process; a run of many files asks about one folder many times.
    struct stat status {};
    // The folder's identity keys the cache, and a failed fstat is not cached.
    if (::fstat(folderFd, &status) != 0) {
        return false;
    }
    static std::mutex mutex;
    static std::map<FileIdentity, bool> known;
    {
        const std::lock_guard lock(mutex);
        // The lock is dropped around the ioctl. Two threads may ask at once; emplace keeps the
        // first answer.
        if (const auto found = known.find(IdentityOf(status)); found != known.end()) {
            return found->second;
        }
    }
    const ReadableFolder folder(folderFd);
    int flags = 0;
    // A folder that cannot be opened readable, or refuses the ioctl, counts as not folding, and
    // that answer is cached too.
    const bool folds = folder.get() >= 0 && ::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
                       (flags & FS_CASEFOLD_FL) != 0;
    const std::lock_guard lock(mutex);
    known.emplace(IdentityOf(status), folds);
    return folds;
}

std::u32string FoldedName(std::string_view name) {
    return foldedName(name);
}

bool DifferOnlyInCase(std::string_view a, std::string_view b) {
    return a != b && foldedName(a) == foldedName(b);
}

// nullopt when the name finds nothing. When the listing cannot be read, or case is not folded, the
// name comes back as given.
std::optional<std::string> ListedSpelling(int folderFd, const std::string& name) {
    if (!exists(folderFd, name)) {
        return std::nullopt;
    }
    if (!MayFoldCase(folderFd)) {
        return name;
    }
    ReadableFolder folder(folderFd);
    if (folder.get() < 0) {
        return name;
    }
    // fdopendir owns the descriptor only on success, so it is released from ReadableFolder only
    // then; otherwise the destructor closes it.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder.get()), ::closedir);
    if (!listing) {
        return name;
    }
    folder.release();
    const std::u32string wanted = foldedName(name);
    std::vector<std::string> others;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view listed(entry->d_name);
        // An entry spelled exactly as the name wins at once, ahead of any other entry that folds
        // equal to it.
        if (listed == name) {
            return name;
        }
        if (foldedName(listed) == wanted) {
            others.emplace_back(listed);
        }
    }
    // More than one would mean a file system that keeps both spellings after all.
    return others.size() == 1 ? others.front() : name;
}

bool TakenForOneName(int folderFd, const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    if (!DifferOnlyInCase(a, b) || !MayFoldCase(folderFd)) {
        return false;
    }
    const std::optional<std::string> listedA = ListedSpelling(folderFd, a);
    const std::optional<std::string> listedB = ListedSpelling(folderFd, b);
    // When exactly one of the two names exists they are not one name; when both exist, they are
    // one only if they list as the same entry.
    if (listedA || listedB) {
        // Where case is folded, one spelling finds whatever the other does.
        return listedA && listedB && *listedA == *listedB;
    }
    // Neither name exists, so a file with a random lower-case name is made and looked up in upper
    // case.
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    std::array<std::uint8_t, 10> random{};
    SystemRandomBytes(random);
    std::string probe = ".kestrune-probe-";
    for (const std::uint8_t byte : random) {
        probe.push_back(kLetters[byte % kLetters.size()]);
    }
    const int fd = ::openat(folderFd, probe.c_str(),
                            O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // When the probe cannot be created, the two names are treated as one.
        return true;
    }
    ::close(fd);
    std::string other = probe;
    // Only letters change in upper case, so the probe's prefix and its random part stay
    // comparable.
    for (char& c : other) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const bool folds = exists(folderFd, other);
    ::unlinkat(folderFd, probe.c_str(), 0);
    return folds;
}

}  // namespace kestrune

namespace kestrune {

std::optional<FileIdentity> IdentityOfListedName(const std::filesystem::path& path) {
    struct stat status {};
    // stat follows symlinks. Its result is used whenever the folder or the listed spelling gives
    // no better answer.
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        return IdentityOf(status);
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // O_PATH is enough here, because ListedSpelling opens its own readable descriptor.
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return IdentityOf(status);
    }
    struct stat listedStatus {};
    const std::optional<std::string> listed = ListedSpelling(folderFd, name.string());
    // The listed spelling is stat'ed (following symlinks) only when it differs from the given
    // name.
    const bool other = listed && *listed != name.string() &&
                       ::fstatat(folderFd, listed->c_str(), &listedStatus, 0) == 0;
    ::close(folderFd);
    return IdentityOf(other ? listedStatus : status);
}

}  // namespace kestrune
