// kestrune-cli: encrypts files or standard input into Kestrune blocks, and back; tells what a
// block's header says.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
#include "app/cli/file_failure.h"
#include "app/cli/key_source.h"
#include "app/cli/options.h"
#include "app/cli/terminal_progress.h"
#include "app/version.h"
#include "cipher/block_header.h"
#include "cipher/stream_cipher.h"
#include "platform/file_name_quoting.h"
#include "platform/file_transfer.h"
#include "platform/random_start.h"
#include "platform/standard_streams.h"
#include "platform/text_codec.h"
#include "platform/uptime.h"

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
  -a, --armor              encrypt into the armored text form, for mail and
                           chat; decrypt reads it by itself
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

// A reader that went away downstream (`kestrune-cli decrypt f | head -c 10`) ends the tool as it
// ends cat: by SIGPIPE, without a message; the shell sees status 141.
void endQuietlyIfReaderGone(int error) {
    if (error == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
}

void endQuietlyIfReaderGone(const kestrune::FileError& error) {
    if (error.role() == kestrune::FileRole::Output &&
        error.reason().category() == std::generic_category()) {
        endQuietlyIfReaderGone(error.reason().value());
    }
}

// Writes text to standard output and makes sure it got there: help and version into a full
// disk are a failure with a message, not a silent exit 1.
int print(const std::string& text) {
    if (kestrune::StandardStreamWasClosed(STDOUT_FILENO)) {
        throw Failure(kExitFailure, "standard output is closed; nothing was written");
    }
    errno = 0;
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        endQuietlyIfReaderGone(error);
        throw ioFailure("write", "standard output", {error, std::generic_category()});
    }
    return kExitSuccess;
}

// As coreutils' close_stdout: standard output is closed and the result checked, so that a write
// error that shows only then (NFS, a quota) is not lost.
int closeStandardOutput(int status) {
    errno = 0;
    if (std::fclose(stdout) == 0) {
        return status;
    }
    const int error = errno != 0 ? errno : EIO;
    endQuietlyIfReaderGone(error);
    std::fprintf(stderr, "kestrune-cli: cannot write standard output: %s\n",
                 std::generic_category().message(error).c_str());
    return kExitFailure;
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
            // A character with no form in the blocks' code page would silently become the same
            // key byte as any other such character: say so instead of making a weaker key.
            kestrune::EncodedText encoded = kestrune::EncodeUtf8Text(utf8);
            if (encoded.replacements > 0) {
                const std::string source =
                    m_options.keyFile ? "key file " + quoted(*m_options.keyFile) : "the key typed";
                throw Failure(kExitFailure,
                              "cannot use " + source + ": " + std::to_string(encoded.replacements) +
                                  " of its characters have no form in the blocks' code page "
                                  "(private-use characters), and would all be the same key byte");
            }
            // Empty means the default key text; the cipher substitutes it.
            m_text = std::move(encoded.bytes);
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
            // Replacing one file twice would encrypt (or decrypt) it twice.
            for (const Job& earlier : jobs) {
                if (isSameFile(earlier.input, input)) {
                    throw Failure(kExitFailure, kestrune::cli::quoted(earlier.input) + " and " +
                                                    kestrune::cli::quoted(input) +
                                                    " are the same file; nothing was written");
                }
            }
            jobs.push_back({input, input});
        } else {
            jobs.push_back({input, "-"});
        }
    }
    return jobs;
}

// The checks of an input before its work, which read only its first bytes: something to
// encrypt; for decryption, long enough to be a block and, unless forced, a block's header.
void checkInput(const Options& options, kestrune::FileInput& input) {
    using namespace kestrune;
    if (options.command == Command::Encrypt) {
        ExpectSomethingToEncrypt(input);
        return;
    }
    const std::string name = shownName(input.path(), FileRole::Input);
    const std::size_t length = input.head(kMinimumBlockSize).size();
    if (length < kMinimumBlockSize) {
        throw Failure(kExitFailure,
                      "cannot decrypt " + name + ": it has " + std::to_string(length) +
                          " bytes, but a block has at least " + std::to_string(kMinimumBlockSize) +
                          "; nothing was written");
    }
    if (!options.force && !ReadBlockHeader(input.head(kHeaderSize))) {
        throw Failure(kExitFailure, "will not decrypt " + name +
                                        ": it is not a block (its header fails the block "
                                        "check); --force decrypts it anyway");
    }
}

void runJob(const Options& options, const Job& job, KeyText& key, TerminalProgress& progress) {
    using namespace kestrune;
    const bool encrypting = options.command == Command::Encrypt;
    FileInput input = job.input == "-" ? FileInput::standardInput() : FileInput::open(job.input);
    FileOutput output = job.output == "-" ? FileOutput::standardOutput(&input)
                                          : FileOutput::open(job.output, &input);
    // The armored form is text, and may go to a terminal like any text.
    if (encrypting && !options.armor && output.isTerminal()) {
        throw Failure(kExitFailure, "will not write an encrypted block to the terminal (" +
                                        shownName(output.path(), FileRole::Output) +
                                        "); use -o FILE or redirect standard output");
    }
    // A named input is checked before the key is asked for, so nobody types a key for the wrong
    // file; standard input only after, since it may be the very terminal the prompt reads.
    const bool namedInput = job.input != "-";
    // An armored block is checked as its text is decoded, by the transfer.
    const bool armoredInput = !encrypting && namedInput && StartsArmored(input);
    if (namedInput && !armoredInput) {
        checkInput(options, input);
    }
    std::string keyText;
    try {
        keyText = key.get();
    } catch (const Failure& failure) {
        throw RunFailure(failure);
    }
    const bool armored = armoredInput || (!encrypting && !namedInput && StartsArmored(input));
    if (!namedInput && !armored) {
        checkInput(options, input);
    }
    if (encrypting) {
        // The seed is drawn only now that there is something to encrypt.
        StreamEncryptor encryptor(keyText, NextSystemSeed());
        EncryptTransfer(input, output, encryptor, &progress,
                        options.armor ? BlockForm::Armored : BlockForm::Binary);
    } else if (armored) {
        StreamDecryptor decryptor(keyText);
        DecryptArmoredTransfer(input, output, decryptor, !options.force, &progress);
    } else {
        StreamDecryptor decryptor(keyText);
        DecryptTransfer(input, output, decryptor, &progress);
    }
}

void reportFailure(const std::exception& error) {
    std::fprintf(stderr, "kestrune-cli: %s\n", error.what());
}

int runCipher(const Options& options) {
    const std::vector<Job> jobs = plannedJobs(options);
    KeyText key(options);
    TerminalProgress progress(STDERR_FILENO, jobs.size());
    if (jobs.size() == 1) {
        runJob(options, jobs.front(), key, progress);
        return kExitSuccess;
    }
    // Each failing file is one line; the others still go through.
    int status = kExitSuccess;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        progress.startFile(i + 1);
        try {
            runJob(options, jobs[i], key, progress);
        } catch (const RunFailure&) {
            throw;
        } catch (const Failure& failure) {
            progress.clear();
            reportFailure(failure);
            status = kExitFailure;
        } catch (const kestrune::FileError& error) {
            progress.clear();
            endQuietlyIfReaderGone(error);
            reportFailure(describeFileError(error));
            status = kExitFailure;
        }
    }
    return status;
}

// The first bytes of a file and its length: from the file system for a file, by reading
// through for a stream.
BlockFacts readFacts(const std::string& path) {
    using namespace kestrune;
    FileInput input = path == "-" ? FileInput::standardInput() : FileInput::open(path);
    const std::span<const std::uint8_t> head = input.head(kHeaderSize);
    const std::vector<std::uint8_t> first(head.begin(), head.end());
    std::optional<std::uint64_t> size = input.size();
    if (!size) {
        while (!input.next().empty()) {
        }
        size = input.consumed();
    }
    return blockFacts(first, *size);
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
                                 : factsLine(path == "-" ? "standard input"
                                                         : kestrune::EscapedFileName(path),
                                             facts) +
                                       "\n";
        } catch (const kestrune::FileError& error) {
            const Failure failure = describeFileError(error);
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
    kestrune::ReserveStandardStreams();
    // A closed pipe shows as a write error (EPIPE), so that no temporary file is left by a sudden
    // death; the tool then ends by SIGPIPE after all (endQuietlyIfReaderGone).
    std::signal(SIGPIPE, SIG_IGN);
    kestrune::FileOutput::installSignalHandlers();
    // Each run its own place in the mask sequence: two runs in the same millisecond then make
    // the same block only when their mask bytes meet by chance, 1 in 254.
    kestrune::StartMaskGeneratorAtRandom();
    int status = kExitFailure;
    try {
        status = run(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    } catch (const kestrune::FileError& error) {
        endQuietlyIfReaderGone(error);
        reportFailure(describeFileError(error));
        status = kExitFailure;
    } catch (const Failure& failure) {
        reportFailure(failure);
        status = failure.exitCode();
    } catch (const std::exception& error) {
        reportFailure(error);
        status = kExitFailure;
    }
    return closeStandardOutput(status);
}
