// kestrune-cli: encrypts a file or standard input into one Kestrune block, and back.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "app/cli/failure.h"
#include "app/cli/file_failure.h"
#include "app/cli/key_source.h"
#include "app/cli/options.h"
#include "app/version.h"
#include "cipher/stream_cipher.h"
#include "platform/file_transfer.h"
#include "platform/text_codec.h"
#include "platform/uptime.h"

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

// Too short to be a block: says how long the input is and how long a block is at least.
void expectBlockLength(kestrune::FileInput& input) {
    using namespace kestrune;
    const std::size_t length = input.head(kMinimumBlockSize).size();
    if (length < kMinimumBlockSize) {
        throw cli::Failure(cli::kExitFailure,
                           "cannot decrypt " + cli::shownName(input.path(), FileRole::Input) +
                               ": it has " + std::to_string(length) +
                               " bytes, but a block has at least " +
                               std::to_string(kMinimumBlockSize) + "; nothing was written");
    }
}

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
    using namespace kestrune;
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

    FileInput input =
        options.input == "-" ? FileInput::standardInput() : FileInput::open(options.input);
    FileOutput output = !options.output || *options.output == "-"
                            ? FileOutput::standardOutput(&input)
                            : FileOutput::open(*options.output, &input);
    if (encrypting && output.isTerminal()) {
        throw Failure(kExitFailure, "will not write an encrypted block to the terminal (" +
                                        shownName(output.path(), FileRole::Output) +
                                        "); use -o FILE or redirect standard output");
    }
    const std::string keyText = keyTextFor(options);
    if (encrypting) {
        ExpectSomethingToEncrypt(input);
        // The seed is drawn only now that there is something to encrypt.
        StreamEncryptor encryptor(keyText, kestrune::NextSystemSeed());
        EncryptTransfer(input, output, encryptor);
    } else {
        expectBlockLength(input);
        StreamDecryptor decryptor(keyText);
        DecryptTransfer(input, output, decryptor);
    }
    return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is reported as a write error (EPIPE) with a message, not a silent death.
    signal(SIGPIPE, SIG_IGN);
    kestrune::FileOutput::installSignalHandlers();
    try {
        return run(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    } catch (const kestrune::FileError& error) {
        std::fprintf(stderr, "kestrune-cli: %s\n", kestrune::cli::describeFileError(error).what());
        return kestrune::cli::kExitFailure;
    } catch (const kestrune::cli::Failure& failure) {
        std::fprintf(stderr, "kestrune-cli: %s\n", failure.what());
        return failure.exitCode();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrune-cli: %s\n", error.what());
        return kestrune::cli::kExitFailure;
    }
}
