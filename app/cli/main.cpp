// kestrune-cli: encrypts files or standard input into Kestrune blocks, and back; tells what a
// block's header says.

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cli/block_info.h"
#include "app/cli/failure.h"
#include "app/cli/input_file.h"
#include "app/cli/key_source.h"
#include "app/cli/options.h"
#include "app/cli/output_sink.h"
#include "app/cli/stream_run.h"
#include "app/version.h"
#include "platform/atomic_file.h"
#include "platform/random_start.h"
#include "platform/text_codec.h"

namespace {

using namespace kestrune::cli;
namespace fs = std::filesystem;

constexpr const char* kHelp =
    R"(Usage: kestrune-cli encrypt [-k KEYFILE | -p] [-o OUTPUT | -O DIR] [INPUT...]
       kestrune-cli decrypt [-k KEYFILE | -p] [-o OUTPUT | -O DIR] [INPUT...]
       kestrune-cli info [--json] [FILE...]
       kestrune-cli --help | --version

Encrypts INPUT into one Kestrune block (8 bytes longer), or decrypts a block
back into its data; the blocks are the desktop program's. info tells whether
each FILE is a block, its data length, mask byte and the uptime it was made at.
Warning: a legacy format that does not protect against a determined attacker.

INPUT absent or '-' is standard input. Without -o or -O the result goes to
standard output; an encrypted block is never written to a terminal.

  -k, --key-file KEYFILE   read the key text from KEYFILE: UTF-8, without a
                           leading BOM and one trailing line break
      --key-encoding NAME  read KEYFILE in encoding NAME instead (GBK, ...)
  -p, --prompt             ask for the key on the terminal, without echo
                           (twice when encrypting)
  -o, --output OUTPUT      write to OUTPUT ('-' is standard output), replacing
                           it only once the result is complete and on disk
  -O, --output-dir DIR     write each result into DIR under its input's name
      --in-place           let a result replace its own input (alone: each
                           input is replaced); a wrong key cannot be detected
      --force              decrypt an input that fails the block check
      --json               info: JSON instead of text
  -h, --help               show this help
      --version            show the version

The key text never goes on the command line. Without -k or -p, and with an
empty key file, the built-in key text of the desktop program is used. A wrong
key cannot be detected: decrypting with it gives wrong data of the right length.

Exit status: 0 success, 1 failure of input, output or data, 2 usage error.
More, and what the format protects: man kestrune-cli
)";

// Writes text to standard output and makes sure it got there: help and version into a full
// disk or a closed pipe are a failure with a message, not a silent exit 1.
int print(const std::string& text) {
    errno = 0;
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        throw ioFailure("write", "standard output", {error, std::generic_category()});
    }
    return kExitSuccess;
}

// The key text, read or asked for once, the first time a file needs it: after that file's
// input and output have been opened, so that a missing input is reported before any prompt.
class KeyText {
public:
    explicit KeyText(const Options& options) : m_options(options) {}

    const std::string& get() {
        if (!m_text) {
            std::string utf8;
            if (m_options.keyFile) {
                utf8 = readKeyFile(*m_options.keyFile, m_options.keyEncoding);
            } else if (m_options.promptForKey) {
                utf8 = promptForKey(m_options.command == Command::Encrypt);
            }
            // Empty means the default key text; the cipher substitutes it.
            m_text = kestrune::KeyTextFromUtf8(utf8);
        }
        return *m_text;
    }

private:
    const Options& m_options;
    std::optional<std::string> m_text;
};

// A failure of the run as a whole, not of one file: it ends the run even with several files.
class RunFailure : public Failure {
public:
    explicit RunFailure(const Failure& failure) : Failure(failure) {}
};

// One file's work: where it comes from and where its result goes ("-" for the standard streams).
struct Job {
    std::string input;
    std::string output;
};

std::optional<struct stat> statOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

bool isSameFile(const std::string& a, const std::string& b) {
    const auto first = statOf(a), second = statOf(b);
    return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// The jobs the options ask for, after the checks that must pass before anything is written.
std::vector<Job> plannedJobs(const Options& options) {
    std::vector<Job> jobs;
    if (options.outputFolder) {
        const std::string& folder = *options.outputFolder;
        const auto status = statOf(folder);
        if (!status) {
            throw ioFailure("write into", kestrune::cli::quoted(folder),
                            {errno, std::generic_category()});
        }
        if (!S_ISDIR(status->st_mode)) {
            throw ioFailure("write into", kestrune::cli::quoted(folder),
                            std::make_error_code(std::errc::not_a_directory));
        }
        std::map<std::string, std::string> inputByName;
        for (const std::string& input : options.inputs) {
            const std::string name = fs::path(input).filename().string();
            const auto [earlier, isNew] = inputByName.emplace(name, input);
            if (!isNew) {
                throw Failure(kExitFailure,
                              "inputs " + kestrune::cli::quoted(earlier->second) + " and " +
                                  kestrune::cli::quoted(input) + " would both be written to " +
                                  kestrune::cli::quoted((fs::path(folder) / name).string()) +
                                  "; nothing was written");
            }
            const std::string output = (fs::path(folder) / name).string();
            if (!options.inPlace &&
                (isSameFile(folderOf(input), folder) || isSameFile(input, output))) {
                throw Failure(kExitFailure,
                              kestrune::cli::quoted(folder) + " holds the input " +
                                  kestrune::cli::quoted(input) +
                                  ", which its result would replace, and a wrong key cannot be "
                                  "detected; add --in-place if that is meant");
            }
            jobs.push_back({input, output});
        }
        return jobs;
    }
    for (const std::string& input : options.inputs) {
        if (options.output) {
            if (!options.inPlace && isSameFile(input, *options.output)) {
                throw Failure(kExitFailure,
                              "-o " + kestrune::cli::quoted(*options.output) +
                                  " is the input itself, and a wrong key cannot be detected; add "
                                  "--in-place if that is meant");
            }
            jobs.push_back({input, *options.output});
        } else if (options.inPlace) {
            jobs.push_back({input, input});
        } else {
            jobs.push_back({input, "-"});
        }
    }
    return jobs;
}

void runJob(const Options& options, const Job& job, KeyText& key) {
    const bool encrypting = options.command == Command::Encrypt;
    InputFile input(job.input);
    std::optional<OutputSink> output;
    if (job.output == "-") {
        output.emplace();
    } else {
        output.emplace(job.output);
    }
    if (encrypting && output->isTerminal()) {
        throw Failure(kExitFailure, "will not write an encrypted block to the terminal (" +
                                        output->name() +
                                        "); use -o FILE or redirect standard output");
    }
    std::string keyText;
    try {
        keyText = key.get();
    } catch (const Failure& failure) {
        throw RunFailure(failure);
    }
    if (encrypting) {
        encryptStream(input, *output, keyText);
    } else {
        decryptStream(input, *output, keyText);
    }
}

void reportFailure(const std::exception& error) {
    std::fprintf(stderr, "kestrune-cli: %s\n", error.what());
}

int runCipher(const Options& options) {
    const std::vector<Job> jobs = plannedJobs(options);
    KeyText key(options);
    if (jobs.size() == 1) {
        runJob(options, jobs.front(), key);
        return kExitSuccess;
    }
    // Each failing file is one line; the others still go through.
    int status = kExitSuccess;
    for (const Job& job : jobs) {
        try {
            runJob(options, job, key);
        } catch (const RunFailure&) {
            throw;
        } catch (const Failure& failure) {
            reportFailure(failure);
            status = kExitFailure;
        }
    }
    return status;
}

// The first bytes of a file and its length, read through once.
BlockFacts readFacts(const std::string& path) {
    InputFile input(path);
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> chunk(64 << 10);
    std::uint64_t size = 0;
    while (const std::size_t count = input.read(chunk)) {
        if (head.size() < kestrune::kHeaderSize) {
            const std::size_t wanted = std::min(kestrune::kHeaderSize - head.size(), count);
            head.insert(head.end(), chunk.begin(), chunk.begin() + static_cast<long>(wanted));
        }
        size += count;
    }
    return blockFacts(head, size);
}

int runInfo(const Options& options) {
    int status = kExitSuccess;
    std::string text = options.json ? "[\n" : "";
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        const std::string& path = options.inputs[i];
        const std::string separator = i + 1 < options.inputs.size() ? ",\n" : "\n";
        try {
            const BlockFacts facts = readFacts(path);
            if (!facts.isBlock()) {
                status = kExitFailure;
            }
            text += options.json ? factsJson(path, facts) + separator
                                 : factsLine(path == "-" ? "standard input" : path, facts) + "\n";
        } catch (const Failure& failure) {
            reportFailure(failure);
            status = kExitFailure;
            if (options.json) {
                text += errorJson(path, failure.what()) + separator;
            }
        }
    }
    print(options.json ? text + "]\n" : text);
    return status;
}

int run(std::span<const char* const> arguments) {
    const Options options = parseOptions(arguments);
    switch (options.command) {
        case Command::Help:
            return print(kHelp);
        case Command::Version:
            return print("kestrune-cli " KESTRUNE_VERSION "\n");
        case Command::Info:
            return runInfo(options);
        case Command::Encrypt:
        case Command::Decrypt:
            break;
    }
    return runCipher(options);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is reported as a write error (EPIPE) with a message, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    kestrune::AtomicFile::removeTemporariesOnTerminationSignals();
    // Each run its own place in the mask sequence: two runs in the same millisecond then make
    // the same block only when their mask bytes meet by chance, 1 in 254.
    kestrune::StartMaskGeneratorAtRandom();
    try {
        return run(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    } catch (const Failure& failure) {
        reportFailure(failure);
        return failure.exitCode();
    } catch (const std::exception& error) {
        reportFailure(error);
        return kExitFailure;
    }
}
