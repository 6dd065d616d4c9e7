// kestrune-cli: encrypts a file or standard input into one Kestrune block, and back.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "app/cli/failure.h"
#include "app/cli/input_file.h"
#include "app/cli/key_source.h"
#include "app/cli/options.h"
#include "app/cli/output_sink.h"
#include "app/cli/stream_run.h"
#include "app/version.h"
#include "platform/atomic_file.h"
#include "platform/text_codec.h"

namespace {

constexpr const char* kHelp =
    R"(Usage: kestrune-cli encrypt [-k KEYFILE | -p] [-o OUTPUT] [INPUT]
       kestrune-cli decrypt [-k KEYFILE | -p] [-o OUTPUT] [INPUT]
       kestrune-cli --help | --version

Encrypts INPUT into one Kestrune block (8 bytes longer), or decrypts a block back into its data.
The blocks are the same as the desktop program's.
Warning: a legacy format that does not protect against a determined attacker; see README.md, "What the format protects".

INPUT absent or '-' is standard input. Without -o the result goes to standard output; an encrypted
block is never written to a terminal.

  -k KEYFILE  read the key text from KEYFILE (UTF-8; one trailing line break is dropped)
  -p          ask for the key text on the terminal, without echo
  -o OUTPUT   write to OUTPUT, replacing it only once the result is complete and on disk;
              OUTPUT may be INPUT itself
  -h, --help  show this help
  --version   show the version

The key text never goes on the command line. Without -k or -p, and with an empty key file, the
default key text of the desktop program is used. A wrong key cannot be detected: decrypting with
it gives wrong data of the right length.

Exit status: 0 success, 1 failure of input, output or data, 2 usage error.
)";

std::string keyTextFor(const kestrune::cli::Options& options) {
    std::string utf8;
    if (options.keyFile) {
        utf8 = kestrune::cli::readKeyFile(*options.keyFile);
    } else if (options.promptForKey) {
        utf8 = kestrune::cli::promptForKey();
    }
    // Empty means the default key text; the cipher substitutes it.
    return kestrune::KeyTextFromUtf8(utf8);
}

int run(std::span<const char* const> arguments) {
    using namespace kestrune::cli;
    const Options options = parseOptions(arguments);
    switch (options.command) {
        case Command::Help:
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
        case Command::Version:
            std::puts("kestrune-cli " KESTRUNE_VERSION);
            return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
        case Command::Encrypt:
        case Command::Decrypt:
            break;
    }
    const bool encrypting = options.command == Command::Encrypt;

    InputFile input(options.input);
    std::optional<OutputSink> output;
    if (options.output) {
        output.emplace(*options.output);
    } else {
        output.emplace();
    }
    if (encrypting && output->isTerminal()) {
        throw Failure(kExitFailure, "will not write an encrypted block to the terminal (" +
                                        output->name() +
                                        "); use -o FILE or redirect standard output");
    }
    const std::string keyText = keyTextFor(options);
    if (encrypting) {
        encryptStream(input, *output, keyText);
    } else {
        decryptStream(input, *output, keyText);
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is reported as a write error (EPIPE) with a message, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    kestrune::AtomicFile::removeTemporariesOnTerminationSignals();
    try {
        return run(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    } catch (const kestrune::cli::Failure& failure) {
        std::fprintf(stderr, "kestrune-cli: %s\n", failure.what());
        return failure.exitCode();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrune-cli: %s\n", error.what());
        return kestrune::cli::kExitFailure;
    }
}
