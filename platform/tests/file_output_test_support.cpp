/*
 * Gives the FileOutput tests small helpers over files and processes: reading and writing whole
 * files, stat-based inode and permission lookups, folder listings, and shell commands with their
 * combined output. Outcome turns how a piece of work ended into a small exit code, so that
 * RunInChild can carry it out of a forked child, optionally running as nobody:nogroup.
 * SignalChildMidWrite forks a child that installs FileOutput's signal handlers, writes 1 MiB,
 * reports over a pipe and pauses until the parent's signal ends it. Both forking helpers flush
 * stdio first and reap through waitFor, which kills a child that hangs.
 */
#include "platform/tests/file_output_test_support.h"

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/file_output.h"

namespace kestrune::file_output_test {

namespace fs = std::filesystem;

std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::span<const std::uint8_t> BytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

ino_t InodeOf(const fs::path& path) {
    struct stat status {};
    // A path that stat cannot reach gives 0.
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    // The mask keeps the permission, setuid, setgid and sticky bits; a failed stat gives 0.
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool IsTemporaryName(const std::string& name) {
    // Exactly 16 characters starting with the 10 of ".kestrune-", so six follow:
    // ".kestrune-Stale1" matches, ".kestrune-not-one-of-ours" does not.
    return name.size() == 16 && name.rfind(".kestrune-", 0) == 0;
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    // "2>&1" folds standard error into the pipe; a failed popen leaves status at -1 and output
    // empty.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    std::size_t length = 0;
    while ((length = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), length);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int OutcomeOf(FileProblem problem) {
    // FileProblem values start at 10, so they never clash with kDone.
    return 10 + static_cast<int>(problem);
}

int OutcomeOf(int error) {
    return 100 + error;
}

int Outcome(const std::function<void()>& work) {
    try {
        work();
        return kDone;
    } catch (const FileError& error) {
        if (error.reason().category() == FileProblemCategory()) {
            return OutcomeOf(static_cast<FileProblem>(error.reason().value()));
        }
        // Errnos below 150 keep 100 + errno under 250, within an exit status's 0 to 255; other
        // codes give 97, and any other exception gives 98.
        if (error.reason().category() == std::generic_category() && error.reason().value() < 150) {
            return OutcomeOf(error.reason().value());
        }
        return 97;
    } catch (...) {
        return 98;
    }
}

namespace {

int statusOf(int waitStatus) {
    // A signalled child gives 1000 + the signal, e.g. SIGKILL (9) gives 1009, which no exit code
    // can reach.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1000 + WTERMSIG(waitStatus);
}

// Waits for child, at most about ten seconds; a child that hangs is killed and counts as such.
int waitFor(pid_t child) {
    int waitStatus = 0;
    // 1000 polls with a 10 ms pause each make the ten seconds.
    for (int tries = 0; tries < 1000; ++tries) {
        const pid_t done = ::waitpid(child, &waitStatus, WNOHANG);
        if (done == child) {
            return waitStatus;
        }
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &waitStatus, 0);
    return waitStatus;
}

}  // namespace

int RunInChild(bool asNobody, const std::function<int()>& body) {
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        // Groups go first, then the gid, then the uid, since once the uid is nobody the child can
        // no longer change the others; any failure exits 95.
        if (asNobody &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            ::_exit(95);
        }
        const int code = body();
        // _exit skips stdio's own flushing, so this flush keeps the body's output.
        std::fflush(nullptr);
        ::_exit(code);
    }
    return statusOf(waitFor(child));
}

ChildResult SignalChildMidWrite(const fs::path& target, int signalNumber) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return {};
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return {};
    }
    if (child == 0) {
        ::close(ready[0]);
        // As an interactive start would have them, whatever the test runner ignores; and no
        // core file from SIGQUIT in the folder under test.
        for (const int cleanup : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            ::signal(cleanup, SIG_DFL);
        }
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        FileOutput::installSignalHandlers();
        try {
            FileOutput output = FileOutput::open(target);
            const std::string piece(64 * 1024, 'p');
            for (int i = 0; i < 16; ++i) {
                output.write(BytesOf(piece));
            }
            // The byte tells the parent the writes are done, so the signal lands while the file is
            // still open and unfinished; a failed write exits 81, an exception 80.
            if (::write(ready[1], "w", 1) != 1) {
                ::_exit(81);
            }
            for (;;) {
                ::pause();
            }
        } catch (...) {
            ::_exit(80);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    const bool written = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // A child that died before reporting closes the pipe, so read gets end of file and no signal
    // is sent.
    if (written) {
        ::kill(child, signalNumber);
    }
    const int waitStatus = waitFor(child);
    return {WIFSIGNALED(waitStatus),
            WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus)};
}

}  // namespace kestrune::file_output_test
