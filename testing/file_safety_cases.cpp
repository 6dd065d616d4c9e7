#include "testing/file_safety_cases.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cipher/dynamic_cipher.h"
#include "text/file_name_quoting.h"

namespace kestrune::filesafety {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Three times the small disk, so that the disk fills up in the middle of the result.
constexpr std::uint64_t kInputSize = 3 * kMiB + 5;
constexpr std::uint64_t kSmallDiskSize = kMiB;
constexpr std::size_t kOldTargetSize = 100 * 1024;

[[noreturn]] void failSetup(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

using testfiles::patternBytes;

Bytes readBytes(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};  // a FIFO would wait for a writer
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        failSetup("cannot create " + path.string());
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            ::close(fd);
            failSetup("cannot write " + path.string());
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
    if (::chmod(path.c_str(), mode) != 0) {
        failSetup("cannot chmod " + path.string());
    }
}

// A file of size bytes whose first MiB is real content and the rest a hole.
void writeLongFile(const fs::path& path, std::uint64_t size) {
    writeBytes(path, patternBytes(kMiB, 3));
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
        failSetup("cannot extend " + path.string());
    }
}

void giveTo(const fs::path& path, uid_t user, gid_t group) {
    if (::lchown(path.c_str(), user, group) != 0) {
        failSetup("cannot chown " + path.string());
    }
}

struct ProgramResult {
    int status = -1;
    std::string output;
};

// Runs a program (setfacl, getfacl, ...) and collects its standard output.
ProgramResult runProgram(const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        failSetup("pipe");
    }
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        failSetup("fork");
    }
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    ProgramResult result;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            result.output.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The input and the target of most cases: input.bin and target.kes in the workspace's root.
void plainFiles(Workspace& workspace, std::uint64_t inputSize = kInputSize) {
    workspace.input = workspace.at("input.bin");
    workspace.target = workspace.at("target.kes");
    if (inputSize > kInputSize) {
        writeLongFile(workspace.input, inputSize);
    } else {
        writeBytes(workspace.input, patternBytes(inputSize, 1));
    }
    writeBytes(workspace.target, patternBytes(kOldTargetSize, 7));
    workspace.watchedFolders = {workspace.root()};
}

// A folder of nobody's with the target in it; the input stays in the root, readable by all.
fs::path nobodysFolder(Workspace& workspace, mode_t mode) {
    plainFiles(workspace);
    const fs::path folder = workspace.at("home");
    if (::mkdir(folder.c_str(), 0755) != 0) {
        failSetup("mkdir");
    }
    giveTo(folder, UnprivilegedUser(), UnprivilegedGroup());
    workspace.target = folder / "target.kes";
    writeBytes(workspace.target, patternBytes(kOldTargetSize, 7));
    giveTo(workspace.target, UnprivilegedUser(), UnprivilegedGroup());
    if (::chmod(folder.c_str(), mode) != 0) {
        failSetup("chmod");
    }
    workspace.watchedFolders.push_back(folder);
    return folder;
}

std::string hostileName(const std::string& stem) {
    // A line break and escape sequences that would colour the terminal and set its title.
    return stem + "\n\x1b[31mred\x1b[0m\x1b]0;owned\x07.bin";
}

std::vector<FileSafetyCase> casesOneWay() {
    using P = std::optional<std::string>;
    std::vector<FileSafetyCase> cases;
    const auto add = [&](FileSafetyCase testCase) { cases.push_back(std::move(testCase)); };
    const auto longInput = [](Workspace& workspace) -> P {
        plainFiles(workspace, workspace.midTransferInputSize);
        return std::nullopt;
    };

    // The input changes while it is read.
    const std::pair<MidTransfer, const char*> changes[] = {
        {MidTransfer::ShrinkInput, "input shrinks mid-read"},
        {MidTransfer::GrowInput, "input grows mid-read"},
        {MidTransfer::ReplaceInput, "input replaced mid-read"},
    };
    for (const auto& [change, name] : changes) {
        add({.name = name,
             .prepare = longInput,
             .midTransfer = change,
             .named = Named::Input,
             .toolReason = "the input changed while it was read",
             .windowReason = "读取时被改动"});
    }

    // Signals in the middle of the write.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
        add({.name = std::string(sigabbrev_np(signalNumber)) + " mid-write",
             .prepare = longInput,
             .midTransfer = MidTransfer::Signal,
             .signalNumber = signalNumber,
             .ending = Ending::Killed});
    }

    // Limits and failing disks.
    add({.name = "file size limit",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             return std::nullopt;
         },
         .fileSizeLimit = kMiB,
         .toolReason = "File too large",
         .windowReason = "文件太大"});
    add({.name = "full disk",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             std::string reason;
             if (!workspace.mountTmpfs("disk", kSmallDiskSize, reason)) {
                 return reason;
             }
             workspace.target = workspace.at("disk") / "target.kes";
             writeBytes(workspace.target, patternBytes(kOldTargetSize, 7));
             workspace.watchedFolders.push_back(workspace.at("disk"));
             return std::nullopt;
         },
         .toolReason = "No space left on device",
         .windowReason = "磁盘空间不足"});
    add({.name = "read-only file system",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             std::string reason;
             if (!workspace.mountTmpfs("disk", kSmallDiskSize, reason)) {
                 return reason;
             }
             workspace.target = workspace.at("disk") / "target.kes";
             writeBytes(workspace.target, patternBytes(kOldTargetSize, 7));
             if (!workspace.remountReadOnly("disk", reason)) {
                 return reason;
             }
             workspace.watchedFolders.push_back(workspace.at("disk"));
             return std::nullopt;
         },
         .toolReason = "Read-only file system",
         .windowReason = "只读"});

    // Refusals before anything is written.
    add({.name = "folder its user may not write",
         .prepare = [](Workspace& workspace) -> P {
             nobodysFolder(workspace, 0555);
             return std::nullopt;
         },
         .unprivileged = true,
         .toolReason = "Permission denied",
         .windowReason = "没有访问权限"});
    add({.name = "write-protected target",
         .prepare = [](Workspace& workspace) -> P {
             nobodysFolder(workspace, 0755);
             if (::chmod(workspace.target.c_str(), 0444) != 0) {
                 failSetup("chmod");
             }
             return std::nullopt;
         },
         .unprivileged = true,
         .toolReason = "write-protected",
         .windowReason = "写保护"});
    add({.name = "owner that cannot be kept",
         .prepare = [](Workspace& workspace) -> P {
             // root's file that others may write but not read: a replacement made by nobody
             // would be nobody's, readable by its owner.
             nobodysFolder(workspace, 0755);
             giveTo(workspace.target, 0, 0);
             if (::chmod(workspace.target.c_str(), 0602) != 0) {
                 failSetup("chmod");
             }
             return std::nullopt;
         },
         .unprivileged = true,
         .toolReason = "owner or group cannot be kept",
         .windowReason = "所有者或组"});
    add({.name = "target with another hard link",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             if (::link(workspace.target.c_str(), workspace.at("other name").c_str()) != 0) {
                 failSetup("link");
             }
             return std::nullopt;
         },
         .toolReason = "other hard links",
         .windowReason = "硬链接"});
    add({.name = "output appended to its own input",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             workspace.target = workspace.input;
             return std::nullopt;
         },
         .outputRoute = OutputRoute::AppendedToOutput,
         .notInWindow = "the window has no standard output to redirect",
         .named = Named::StandardOutput,
         .toolReason = "it is the input file itself",
         .windowReason = ""});
    add({.name = "FIFO as input",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             workspace.input = workspace.at("fifo");
             if (::mkfifo(workspace.input.c_str(), 0644) != 0) {
                 failSetup("mkfifo");
             }
             return std::nullopt;
         },
         .notInTool = "the tool waits for a FIFO's writer, as cat does",
         .named = Named::Input,
         .toolReason = "",
         .windowReason = "不是普通文件"});

    // Names.
    add({.name = "255-byte name",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             // Chinese characters (3 bytes each) and ASCII, 255 bytes in all.
             std::string name;
             while (name.size() + 3 <= 240) {
                 name += "密";
             }
             name += std::string(255 - name.size() - 4, 'n') + ".kes";
             fs::remove(workspace.target);
             workspace.target = workspace.at(name);
             writeBytes(workspace.target, patternBytes(kOldTargetSize, 7));
             return std::nullopt;
         },
         .ending = Ending::Written});
    add({.name = "hostile target name",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             fs::remove(workspace.target);
             workspace.target = workspace.at(hostileName("target"));
             writeBytes(workspace.target, patternBytes(kOldTargetSize, 7));
             // Refused for its second name, so that the message has to show the hostile one.
             if (::link(workspace.target.c_str(), workspace.at("other name").c_str()) != 0) {
                 failSetup("link");
             }
             return std::nullopt;
         },
         .toolReason = "other hard links",
         .windowReason = "硬链接"});
    add({.name = "hostile input name",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace, workspace.midTransferInputSize);
             const fs::path hostile = workspace.at(hostileName("input"));
             fs::rename(workspace.input, hostile);
             workspace.input = hostile;
             return std::nullopt;
         },
         .midTransfer = MidTransfer::ShrinkInput,
         .named = Named::Input,
         .toolReason = "the input changed while it was read",
         .windowReason = "读取时被改动"});

    // What a replaced target keeps.
    add({.name = "ACL and extended attributes kept",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             if (::chmod(workspace.target.c_str(), 0640) != 0) {
                 failSetup("chmod");
             }
             const std::string target = workspace.target;
             if (runProgram({"setfacl", "-m", "u:nobody:r--,g:nogroup:rw-,m::rw-", target})
                     .status != 0) {
                 return std::string("setfacl failed: no ACLs here, or acl not installed");
             }
             if (runProgram({"setfattr", "-n", "user.origin", "-v", "kestrune", target}).status !=
                 0) {
                 return std::string(
                     "setfattr failed: no user attributes here, or attr not "
                     "installed");
             }
             return std::nullopt;
         },
         .ending = Ending::Written});
    add({.name = "owner and group kept",
         .prepare = [](Workspace& workspace) -> P {
             if (::geteuid() != 0) {
                 return std::string("only root may give the new file another owner");
             }
             plainFiles(workspace);
             giveTo(workspace.target, UnprivilegedUser(), UnprivilegedGroup());
             if (::chmod(workspace.target.c_str(), 0604) != 0) {
                 failSetup("chmod");
             }
             return std::nullopt;
         },
         .ending = Ending::Written});
    add({.name = "target behind a symbolic link",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path elsewhere = workspace.at("elsewhere");
             fs::create_directory(elsewhere);
             fs::rename(workspace.target, elsewhere / "real.kes");
             fs::create_symlink("elsewhere/real.kes", workspace.target);
             workspace.watchedFolders.push_back(elsewhere);
             return std::nullopt;
         },
         .ending = Ending::Written});

    // Permissions of a new result: never more open than the input, as cp gives.
    add({.name = "new result of a 0600 input",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             if (::chmod(workspace.input.c_str(), 0600) != 0) {
                 failSetup("chmod");
             }
             workspace.target = workspace.at("new.kes");
             fs::remove(workspace.at("target.kes"));
             return std::nullopt;
         },
         .newTargetMode = 0600,
         .ending = Ending::Written});

    // FUSE (bindfs): no unnamed files, no mappings with direct_io, no chmod with --chmod-deny.
    add({.name = "FUSE direct_io input",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path real = workspace.at("real");
             fs::create_directory(real);
             fs::rename(workspace.input, real / "input.bin");
             std::string reason;
             if (!workspace.mountBindfs("fuse", real, {"-o", "direct_io"}, reason)) {
                 return reason;
             }
             workspace.input = workspace.at("fuse") / "input.bin";
             return std::nullopt;
         },
         .ending = Ending::Written});
    add({.name = "FUSE without chmod, new target",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             fs::create_directory(workspace.at("real"));
             std::string reason;
             if (!workspace.mountBindfs("fuse", workspace.at("real"), {"--chmod-deny"}, reason)) {
                 return reason;
             }
             workspace.target = workspace.at("fuse") / "new.kes";
             workspace.watchedFolders.push_back(workspace.at("fuse"));
             return std::nullopt;
         },
         .newTargetMode = 0644,
         .ending = Ending::Written});
    add({.name = "FUSE without chmod, replaced target",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path real = workspace.at("real");
             fs::create_directory(real);
             // Private, as the replacement is made: the file system cannot change that.
             writeBytes(real / "target.kes", patternBytes(kOldTargetSize, 7), 0600);
             std::string reason;
             if (!workspace.mountBindfs("fuse", real, {"--chmod-deny"}, reason)) {
                 return reason;
             }
             workspace.target = workspace.at("fuse") / "target.kes";
             workspace.watchedFolders.push_back(workspace.at("fuse"));
             return std::nullopt;
         },
         .ending = Ending::Written});
    add({.name = "FUSE folder with a default ACL, new target",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path real = workspace.at("real");
             fs::create_directory(real);
             if (runProgram({"setfacl", "-d", "-m", "u::rw,g::r,o::-", real.string()}).status !=
                 0) {
                 return std::string("setfacl failed: no ACLs here, or acl not installed");
             }
             std::string reason;
             if (!workspace.mountBindfs("fuse", real, {}, reason)) {
                 return reason;
             }
             workspace.target = workspace.at("fuse") / "new.kes";
             workspace.watchedFolders.push_back(workspace.at("fuse"));
             return std::nullopt;
         },
         // The folder's default ACL, not the umask: others get nothing.
         .newTargetMode = 0640,
         .ending = Ending::Written});

    // An append-only folder (chattr +a) on ext4: names may be added, none removed.
    const auto appendOnlyFolder = [](Workspace& workspace, bool withTarget) -> P {
        plainFiles(workspace);
        std::string reason;
        if (!workspace.mountExt4Image("disk", 16 * kMiB, reason)) {
            return reason;
        }
        const fs::path folder = workspace.at("disk") / "log";
        fs::create_directory(folder);
        workspace.target = folder / (withTarget ? "target.kes" : "new.kes");
        if (withTarget) {
            writeBytes(workspace.target, patternBytes(kOldTargetSize, 7));
        }
        if (runProgram({"chattr", "+a", folder.string()}).status != 0) {
            return std::string("chattr +a failed: not root, or e2fsprogs not installed");
        }
        workspace.watchedFolders.push_back(folder);
        return std::nullopt;
    };
    add({.name = "append-only folder, new target",
         .prepare = [=](Workspace& workspace) { return appendOnlyFolder(workspace, false); },
         .newTargetMode = 0644,
         .notWithNamedTemporary =
             "a named temporary can be neither renamed nor removed in an append-only folder; "
             "the file systems that have such folders have unnamed files",
         .ending = Ending::Written});
    add({.name = "append-only folder, replaced target",
         .prepare = [=](Workspace& workspace) { return appendOnlyFolder(workspace, true); },
         .toolReason = "append-only",
         .windowReason = "只可追加"});

    // Targets that are no plain file, or cannot be replaced.
    add({.name = "FIFO as target",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             fs::remove(workspace.target);
             if (::mkfifo(workspace.target.c_str(), 0644) != 0) {
                 failSetup("mkfifo");
             }
             return std::nullopt;
         },
         .notInTool = "the tool writes into a FIFO, as cat does (its own tests cover that)",
         .windowReason = "不是普通文件"});
    add({.name = "bind-mounted target",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path other = workspace.at("other.kes");
             writeBytes(other, patternBytes(kOldTargetSize, 9));
             std::string reason;
             if (!workspace.bindMountFile(other, workspace.target, reason)) {
                 return reason;
             }
             return std::nullopt;
         },
         .toolReason = "is a mount point",
         .windowReason = "挂载点"});
    add({.name = "writable target in a folder closed to its user",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path folder = workspace.at("locked");
             if (::mkdir(folder.c_str(), 0755) != 0) {
                 failSetup("mkdir");
             }
             workspace.target = folder / "target.kes";
             writeBytes(workspace.target, patternBytes(kOldTargetSize, 7), 0666);
             giveTo(workspace.target, UnprivilegedUser(), UnprivilegedGroup());
             workspace.watchedFolders.push_back(folder);
             return std::nullopt;
         },
         .unprivileged = true,
         .toolReason = "cannot create a file in the folder",
         .windowReason = "不能在文件夹"});

    // Inputs of the kernel's pseudo file systems: their size is only a guess.
    add({.name = "sysfs input",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path pseudo = "/sys/kernel/mm/transparent_hugepage/enabled";
             if (!fs::exists(pseudo)) {
                 return "no " + pseudo.string() + " on this kernel";
             }
             workspace.input = pseudo;
             return std::nullopt;
         },
         .notInWindowDecrypting = "the file is text, which the window never decrypts as a block",
         .ending = Ending::Written});

    // Names that are not UTF-8: Latin-1, and GBK as Chinese zip archives have them.
    add({.name = "names that are not UTF-8",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path input = workspace.at("caf\xE9.bin");
             const fs::path target = workspace.at("\xD6\xD0\xCE\xC4.kes");
             fs::rename(workspace.input, input);
             fs::rename(workspace.target, target);
             workspace.input = input;
             workspace.target = target;
             return std::nullopt;
         },
         .ending = Ending::Written});
    add({.name = "refused target whose name is not UTF-8",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             const fs::path target = workspace.at("\xD6\xD0\xCE\xC4.kes");
             fs::rename(workspace.target, target);
             workspace.target = target;
             if (::link(target.c_str(), workspace.at("other name").c_str()) != 0) {
                 failSetup("link");
             }
             return std::nullopt;
         },
         .toolReason = "other hard links",
         .windowReason = "硬链接"});

    // Standard streams closed when the tool starts.
    add({.name = "closed standard output",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             return std::nullopt;
         },
         .outputRoute = OutputRoute::ClosedOutput,
         .notInWindow = "the window writes nothing to standard output",
         .named = Named::StandardOutput,
         .toolReason = "standard output is closed"});
    add({.name = "closed standard error",
         .prepare = [](Workspace& workspace) -> P {
             plainFiles(workspace);
             return std::nullopt;
         },
         .closedStream = ClosedStream::StandardError,
         .notInWindow = "the window's commands report through their message sink",
         .ending = Ending::Written});
    return cases;
}

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    if (error) {
        names.insert("<cannot list: " + error.message() + ">");
    }
    return names;
}

// Owner, group, mode, ACL and extended attributes of the file a path leads to, as text.
std::string metadataOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return "<missing>";
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    std::string text = "owner " + std::to_string(status.st_uid) + ":" +
                       std::to_string(status.st_gid) + " mode " + mode + "\n";
    text += runProgram({"getfacl", "--omit-header", "--absolute-names", path.string()}).output;
    // The attributes by name and value, the file's own name left out.
    const std::string attributes =
        runProgram({"getfattr", "--dump", "--match=-", "--absolute-names", path.string()}).output;
    const std::size_t firstLineEnd = attributes.find('\n');
    text += firstLineEnd == std::string::npos ? attributes : attributes.substr(firstLineEnd + 1);
    return text;
}

std::string shown(const Bytes& bytes) {
    return std::to_string(bytes.size()) + " bytes";
}

bool hasControlCharacter(std::string_view text, bool allowFinalNewline) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 || byte == 0x7f) &&
            !(allowFinalNewline && byte == '\n' && i + 1 == text.size())) {
            return true;
        }
    }
    return false;
}

fs::path namedPath(const FileSafetyCase& testCase, const Workspace& workspace) {
    return testCase.named == Named::Input ? workspace.input : workspace.target;
}

}  // namespace

Workspace::Workspace() {
    if (::chmod(root().c_str(), 0755) != 0) {
        failSetup("chmod");
    }
}

Workspace::~Workspace() {
    // A case may have taken its folders' permissions away; the scratch folder then unmounts and
    // removes everything.
    std::error_code ignored;
    for (const fs::path& folder : watchedFolders) {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

bool Workspace::mountTmpfs(const std::string& name, std::uint64_t sizeBytes, std::string& reason) {
    return m_folder.mountTmpfs(name, sizeBytes, reason);
}

bool Workspace::mountBindfs(const std::string& name, const fs::path& source,
                            const std::vector<std::string>& options, std::string& reason) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        reason = "no FUSE here (/dev/fuse: " + std::string(std::strerror(errno)) + ")";
        return false;
    }
    const fs::path folder = at(name);
    fs::create_directory(folder);
    std::vector<std::string> arguments{"bindfs"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(source.string());
    arguments.push_back(folder.string());
    const int status = runProgram(arguments).status;
    if (status != 0) {
        reason = status == 127 ? "bindfs is not installed (apt-get install bindfs fuse3)"
                               : "bindfs could not mount (exit " + std::to_string(status) +
                                     "); FUSE mounts need root here";
        return false;
    }
    m_folder.unmountAtEnd(folder);
    return true;
}

bool Workspace::mountExt4Image(const std::string& name, std::uint64_t sizeBytes,
                               std::string& reason) {
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        reason =
            "no loop devices here (/dev/loop-control: " + std::string(std::strerror(errno)) + ")";
        return false;
    }
    const fs::path image = at(name + ".img");
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) {
        failSetup("cannot make " + image.string());
    }
    ::close(fd);
    const int made = runProgram({"mkfs.ext4", "-q", "-F", image.string()}).status;
    if (made != 0) {
        reason = made == 127 ? "mkfs.ext4 is not installed (e2fsprogs)" : "mkfs.ext4 failed";
        return false;
    }
    const fs::path folder = at(name);
    fs::create_directory(folder);
    if (runProgram({"mount", "-o", "loop", image.string(), folder.string()}).status != 0) {
        reason = "cannot mount an image through a loop device here; run as root with loop devices";
        return false;
    }
    m_folder.unmountAtEnd(folder);
    if (::chmod(folder.c_str(), 0755) != 0) {
        failSetup("chmod");
    }
    return true;
}

bool Workspace::bindMountFile(const fs::path& source, const fs::path& mountPoint,
                              std::string& reason) {
    if (::mount(source.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        reason = std::string("cannot bind-mount here (") + std::strerror(errno) + "); run as root";
        return false;
    }
    m_folder.unmountAtEnd(mountPoint);
    return true;
}

bool Workspace::remountReadOnly(const std::string& name, std::string& reason) {
    return m_folder.remountReadOnly(name, reason);
}

std::vector<FileSafetyCase> FileSafetyCases() {
    std::vector<FileSafetyCase> cases;
    for (const Direction direction : {Direction::Encrypt, Direction::Decrypt}) {
        for (FileSafetyCase testCase : casesOneWay()) {
            testCase.direction = direction;
            if (direction == Direction::Decrypt && !testCase.notInWindowDecrypting.empty()) {
                testCase.notInWindow = testCase.notInWindowDecrypting;
            }
            testCase.name =
                (direction == Direction::Encrypt ? "encrypt: " : "decrypt: ") + testCase.name;
            cases.push_back(std::move(testCase));
        }
    }
    return cases;
}

uid_t UnprivilegedUser() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

gid_t UnprivilegedGroup() {
    const group* entry = ::getgrnam("nogroup");
    return entry != nullptr ? entry->gr_gid : 65534;
}

Snapshot TakeSnapshot(const Workspace& workspace) {
    Snapshot snapshot;
    struct stat status {};
    if (::stat(workspace.input.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        snapshot.input = readBytes(workspace.input);
    }
    snapshot.target = readBytes(workspace.target);
    for (const fs::path& folder : workspace.watchedFolders) {
        snapshot.listings[folder] = listing(folder);
    }
    snapshot.targetMetadata = metadataOf(workspace.target);
    struct stat target {};
    snapshot.targetExisted = ::lstat(workspace.target.c_str(), &target) == 0;
    std::error_code notALink;
    snapshot.targetLink = fs::read_symlink(workspace.target, notALink);
    return snapshot;
}

std::string ChangeInput(const FileSafetyCase& testCase, const Workspace& workspace) {
    struct stat status {};
    if (::stat(workspace.input.c_str(), &status) != 0) {
        return "cannot stat the input: " + std::string(std::strerror(errno));
    }
    switch (testCase.midTransfer) {
        case MidTransfer::ShrinkInput:
            if (::truncate(workspace.input.c_str(), status.st_size / 2) != 0) {
                return "cannot shrink the input: " + std::string(std::strerror(errno));
            }
            break;
        case MidTransfer::GrowInput: {
            const int fd = ::open(workspace.input.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const Bytes more = patternBytes(kMiB, 11);
            const bool grown =
                fd >= 0 && ::write(fd, more.data(), more.size()) == static_cast<ssize_t>(kMiB);
            if (fd >= 0) {
                ::close(fd);
            }
            if (!grown) {
                return "cannot grow the input: " + std::string(std::strerror(errno));
            }
            break;
        }
        case MidTransfer::ReplaceInput: {
            fs::path replacement = workspace.input;
            replacement += ".new";
            writeBytes(replacement, patternBytes(kMiB, 13));
            if (::truncate(replacement.c_str(), status.st_size) != 0 ||
                ::rename(replacement.c_str(), workspace.input.c_str()) != 0) {
                return "cannot replace the input: " + std::string(std::strerror(errno));
            }
            break;
        }
        case MidTransfer::Nothing:
        case MidTransfer::Signal:
            break;
    }
    return {};
}

std::vector<std::string> CheckFiles(const FileSafetyCase& testCase, const Workspace& workspace,
                                    const Snapshot& before) {
    std::vector<std::string> problems;
    const bool madeTarget = !before.targetExisted && testCase.ending == Ending::Written;
    for (const auto& [folder, listed] : before.listings) {
        std::set<std::string> names = listed;
        if (madeTarget && folder == workspace.target.parent_path()) {
            names.insert(workspace.target.filename().string());
        }
        const std::set<std::string> now = listing(folder);
        if (now != names) {
            std::string text = "the listing of " + QuotedFileName(folder.native()) + " changed:";
            for (const std::string& name : now) {
                if (!names.contains(name)) text += " +" + QuotedFileName(name);
            }
            for (const std::string& name : names) {
                if (!now.contains(name)) text += " -" + QuotedFileName(name);
            }
            problems.push_back(text);
        }
    }
    std::error_code notALink;
    if (fs::read_symlink(workspace.target, notALink) != before.targetLink) {
        problems.push_back("the target's symbolic link was not kept");
    }
    const Bytes target = readBytes(workspace.target);
    const bool inputChanged =
        testCase.midTransfer != MidTransfer::Nothing && testCase.midTransfer != MidTransfer::Signal;
    if (!inputChanged && !before.input.empty() && readBytes(workspace.input) != before.input) {
        problems.push_back("the input changed");
    }
    if (testCase.ending != Ending::Written) {
        struct stat status {};
        if (!before.targetExisted && ::lstat(workspace.target.c_str(), &status) == 0) {
            problems.push_back("a target that was not there before was made");
        }
        if (target != before.target) {
            problems.push_back("the target changed: it had " + shown(before.target) + ", now " +
                               shown(target));
        }
        if (metadataOf(workspace.target) != before.targetMetadata) {
            problems.push_back("the target's metadata changed");
        }
        return problems;
    }
    // Written under the default key, which both front ends use for an empty key text.
    if (testCase.direction == Direction::Encrypt) {
        if (target.size() != before.input.size() + kHeaderSize ||
            DynamicDecrypt(target, "") != before.input) {
            problems.push_back("the target (" + shown(target) + ") is not a block of the input (" +
                               shown(before.input) + ")");
        }
    } else if (target != DynamicDecrypt(before.input, "")) {
        problems.push_back("the target (" + shown(target) + ") is not the input decrypted");
    }
    if (!before.targetExisted) {
        struct stat status {};
        if (::stat(workspace.target.c_str(), &status) != 0) {
            problems.push_back("the new target is not there");
        } else if (testCase.newTargetMode && (status.st_mode & 07777) != *testCase.newTargetMode) {
            char modes[64];
            std::snprintf(modes, sizeof modes, "the new target has mode %04o instead of %04o",
                          static_cast<unsigned>(status.st_mode & 07777), *testCase.newTargetMode);
            problems.push_back(modes);
        }
        return problems;
    }
    const std::string metadata = metadataOf(workspace.target);
    if (metadata != before.targetMetadata) {
        problems.push_back("the target's metadata was not kept:\nbefore:\n" +
                           before.targetMetadata + "after:\n" + metadata);
    }
    return problems;
}

std::vector<std::string> CheckToolMessage(const FileSafetyCase& testCase,
                                          const Workspace& workspace,
                                          const std::string& errorText) {
    std::vector<std::string> problems;
    const auto need = [&](bool condition, const std::string& what) {
        if (!condition) problems.push_back(what + " in: " + QuotedFileName(errorText));
    };
    need(errorText.starts_with("kestrune-cli: "), "no 'kestrune-cli: ' at the start");
    need(errorText.ends_with('\n') && std::count(errorText.begin(), errorText.end(), '\n') == 1,
         "not exactly one line");
    need(!hasControlCharacter(errorText, true), "a raw control character");
    const std::string name = testCase.named == Named::StandardOutput
                                 ? std::string("standard output")
                                 : QuotedFileName(namedPath(testCase, workspace).native());
    need(errorText.find(name) != std::string::npos, "no " + name);
    need(errorText.find(testCase.toolReason) != std::string::npos,
         "no '" + testCase.toolReason + "'");
    return problems;
}

std::vector<std::string> CheckWindowMessages(const FileSafetyCase& testCase,
                                             const Workspace& workspace,
                                             const std::vector<std::string>& texts) {
    if (texts.size() != 1) {
        std::string all;
        for (const std::string& text : texts) all += "\n  " + QuotedFileName(text);
        return {std::to_string(texts.size()) + " messages instead of one:" + all};
    }
    const std::string& text = texts.front();
    std::vector<std::string> problems;
    const auto need = [&](bool condition, const std::string& what) {
        if (!condition) problems.push_back(what + " in: " + QuotedFileName(text));
    };
    // An input that cannot even be opened has its own wording.
    const bool rightWording = testCase.named == Named::Input ? text.starts_with("无法读取文件") ||
                                                                   text.starts_with("无法打开文件")
                                                             : text.starts_with("无法写入文件");
    need(rightWording, "not the wording of a failed " +
                           std::string(testCase.named == Named::Input ? "read" : "write"));
    need(!hasControlCharacter(text, false), "a raw control character");
    const std::string name = "“" + EscapedFileName(namedPath(testCase, workspace).native()) + "”";
    need(text.find(name) != std::string::npos, "no " + name);
    need(text.find(testCase.windowReason) != std::string::npos,
         "no '" + testCase.windowReason + "'");
    return problems;
}

}  // namespace kestrune::filesafety
