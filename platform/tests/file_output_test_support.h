#pragma once

// What the FileOutput tests share: file contents and listings, outcomes of a child process (which
// may run as nobody, or be ended by a signal), and external commands (setfacl, getfattr).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>

#include "platform/file_error.h"

namespace kestrune::file_output_test {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

[[nodiscard]] std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
[[nodiscard]] std::span<const std::uint8_t> BytesOf(const std::string& bytes);
[[nodiscard]] ino_t InodeOf(const std::filesystem::path& path);
[[nodiscard]] mode_t ModeOf(const std::filesystem::path& path);  // the permission bits
[[nodiscard]] std::set<std::string> Listing(const std::filesystem::path& folder);
// A temporary name as FileOutput makes them: short, hidden, nothing of the target's name.
[[nodiscard]] bool IsTemporaryName(const std::string& name);

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and error
};
[[nodiscard]] CommandResult RunCommand(const std::string& command);

// How a piece of work ended, as a small number a child process can exit with.
inline constexpr int kDone = 0;
[[nodiscard]] int OutcomeOf(FileProblem problem);
[[nodiscard]] int OutcomeOf(int error);  // an errno
[[nodiscard]] int Outcome(const std::function<void()>& work);

// Runs body in a child process, as nobody:nogroup when asked, and returns its exit status; a
// child ended by a signal gives 1000 + the signal's number.
[[nodiscard]] int RunInChild(bool asNobody, const std::function<int()>& body);

struct ChildResult {
    bool signalled = false;
    int status = 0;  // the signal's number, or the exit status
};
// A child with FileOutput's signal handlers writes 1 MiB to target and waits; it is sent
// signalNumber in the middle of that write.
[[nodiscard]] ChildResult SignalChildMidWrite(const std::filesystem::path& target,
                                              int signalNumber);

}  // namespace kestrune::file_output_test
