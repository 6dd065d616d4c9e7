#pragma once

// The ways a file command can go wrong at its edges, as one table that both front ends' tests run:
// the tool as a process, the window's commands through their seams. Each case prepares a scratch
// folder (an input, a target with old content, and whatever makes the case: an ACL, a hard link,
// a full or read-only disk, a hostile name), may act in the middle of the transfer (change the
// input, send a signal), and says how the command must end. Whatever the ending, every folder
// involved lists the same names afterwards (no temporary file left), and a target that is not
// written keeps its old bytes exactly.
//
// No test framework here: checks return the problems they found as text, and each runner reports
// them in its own framework.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command/run_plan.h"
#include "testing/scratch_folder.h"

namespace kestrune::filesafety {

using Bytes = std::vector<std::uint8_t>;

// The command layer's two directions, so that a case's direction is the one the commands take.
using Direction = kestrune::Direction;

// What happens once the command has started writing its result.
enum class MidTransfer {
    Nothing,
    ShrinkInput,   // the input is cut to half its size
    GrowInput,     // a MiB is appended to the input
    ReplaceInput,  // another file of the same size is renamed over the input's name
    Signal,        // the process gets FileSafetyCase::signalNumber
};

enum class Ending {
    Written,  // success: the target holds the result and kept its metadata
    Failed,   // one message naming FileSafetyCase::named and the reason; the target unchanged
    Killed,   // the process ended by FileSafetyCase::signalNumber; the target unchanged
};

enum class Named { Input, Output, StandardOutput };

// How the tool is told where to write.
enum class OutputRoute {
    Option,            // -o TARGET
    AppendedToOutput,  // no -o; standard output opened on TARGET for appending (`>> TARGET`)
    ClosedOutput,      // no -o, and standard output closed (`>&-`)
};

// A standard stream the command is started without (`2>&-`), besides the route's.
enum class ClosedStream { None, StandardError };

// A scratch folder for one case, removed with everything in it (and mounts under it) at the end.
// Its root is open to all users, so that a case run as nobody can reach its files.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return m_folder.path(); }
    [[nodiscard]] std::filesystem::path at(const std::string& name) const { return root() / name; }

    // Mounts a tmpfs of sizeBytes at the new subfolder name, unmounted at the end; false, with
    // the reason, where this process may not mount.
    [[nodiscard]] bool mountTmpfs(const std::string& name, std::uint64_t sizeBytes,
                                  std::string& reason);
    [[nodiscard]] bool remountReadOnly(const std::string& name, std::string& reason);
    // Mounts the folder source at the new subfolder name through FUSE with bindfs and the given
    // options; false, with the reason, where bindfs or FUSE is missing.
    [[nodiscard]] bool mountBindfs(const std::string& name, const std::filesystem::path& source,
                                   const std::vector<std::string>& options, std::string& reason);
    // Makes an ext4 image of sizeBytes and mounts it through a loop device at the new subfolder
    // name; false, with the reason, where there are no loop devices or no mkfs.ext4.
    [[nodiscard]] bool mountExt4Image(const std::string& name, std::uint64_t sizeBytes,
                                      std::string& reason);
    // Bind-mounts the file source over the file target (a mount point that is a file).
    [[nodiscard]] bool bindMountFile(const std::filesystem::path& source,
                                     const std::filesystem::path& mountPoint, std::string& reason);

    // What the case set up: the command reads input and writes target; the listings of
    // watchedFolders are compared before and after.
    std::filesystem::path input;
    std::filesystem::path target;
    std::vector<std::filesystem::path> watchedFolders;

    // The size of the input of the cases that act in the middle of a transfer. A process must
    // still be writing when it is caught from outside, so the tool's runner keeps it large; the
    // window's runner acts from inside, after the first chunk, and takes a small one.
    std::uint64_t midTransferInputSize = std::uint64_t{64} << 20;

private:
    testfiles::ScratchFolder m_folder{"kestrune-file-safety"};
};

struct FileSafetyCase {
    std::string name{};  // "encrypt: input shrinks mid-read", unique, printable
    Direction direction = Direction::Encrypt;
    // Prepares the workspace; returns why the case cannot run here, or nothing.
    std::function<std::optional<std::string>(Workspace&)> prepare{};
    // Runs the command as nobody:nogroup without supplementary groups, where root would pass
    // a check that the case is about.
    bool unprivileged = false;
    // RLIMIT_FSIZE for the command, in bytes; 0 leaves the limit alone.
    std::uint64_t fileSizeLimit = 0;
    MidTransfer midTransfer = MidTransfer::Nothing;
    int signalNumber = 0;
    OutputRoute outputRoute = OutputRoute::Option;
    ClosedStream closedStream = ClosedStream::None;
    // For a target that does not exist before the command: the mode it must be made with (the
    // command runs with umask 022).
    std::optional<unsigned> newTargetMode{};
    // Why the window cannot run this case (it has no standard output, say); empty when it can.
    std::string notInWindow{};
    // Why the window cannot decrypt this case's input (text, which it refuses to decrypt, while
    // the tool's --force reads anything as a block); empty when it can.
    std::string notInWindowDecrypting{};
    // Why the tool cannot run it; empty when it can.
    std::string notInTool{};
    // Why the case does not hold with the named temporary that stands in for an unnamed file
    // where a file system has none; empty when it does.
    std::string notWithNamedTemporary{};

    Ending ending = Ending::Failed;
    Named named = Named::Output;
    std::string toolReason{};    // part of the tool's message
    std::string windowReason{};  // part of the window's message (UTF-8)
};

// The umask the runners give the command, which newTargetMode assumes.
inline constexpr mode_t kCommandUmask = 022;

// Every case, each in both directions.
[[nodiscard]] std::vector<FileSafetyCase> FileSafetyCases();

// The user and group the unprivileged cases run as.
[[nodiscard]] uid_t UnprivilegedUser();
[[nodiscard]] gid_t UnprivilegedGroup();

// What the workspace held before the command: bytes of input and target, folder listings, the
// target's owner, mode, ACL and extended attributes.
struct Snapshot {
    Bytes input;
    Bytes target;
    std::map<std::filesystem::path, std::set<std::string>> listings;
    std::string targetMetadata;
    std::filesystem::path targetLink;  // where the target's name points, when it is a link
    bool targetExisted = true;
};

[[nodiscard]] Snapshot TakeSnapshot(const Workspace& workspace);

// The change of the case's midTransfer, made to the input while the command is paused in the
// middle of its transfer; nothing for Nothing and Signal. Returns a problem, or empty.
[[nodiscard]] std::string ChangeInput(const FileSafetyCase& testCase, const Workspace& workspace);

// How the files ended up, against the snapshot: for Written the target is the right result
// (under the default key) and kept its metadata, or, when it is new, has the case's mode;
// otherwise the target and, where nothing changed it, the input keep their bytes, and a new
// target is not there. Listings are unchanged in every case, but for a new target's name.
[[nodiscard]] std::vector<std::string> CheckFiles(const FileSafetyCase& testCase,
                                                  const Workspace& workspace,
                                                  const Snapshot& before);

// The tool's standard error for a failed case: one line, "kestrune-cli: ", the named file quoted
// with control characters escaped, the reason, and no raw control character.
[[nodiscard]] std::vector<std::string> CheckToolMessage(const FileSafetyCase& testCase,
                                                        const Workspace& workspace,
                                                        const std::string& errorText);

// The window's messages (UTF-8) for a failed case: exactly one, in the wording of the failing
// role, naming the file escaped, with the reason and no control character.
[[nodiscard]] std::vector<std::string> CheckWindowMessages(const FileSafetyCase& testCase,
                                                           const Workspace& workspace,
                                                           const std::vector<std::string>& texts);

}  // namespace kestrune::filesafety
