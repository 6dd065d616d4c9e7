#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrune::cli {

enum class Command { Encrypt, Decrypt, Info, Recover, Help, Version };

struct Options {
    Command command = Command::Help;
    std::optional<std::string> keyFile;       // -k FILE
    std::optional<std::string> keyEncoding;   // --key-encoding NAME, only with -k
    bool promptForKey = false;                // -p; never together with -k
    std::optional<std::string> output;        // -o FILE, "-" for standard output; one input only
    std::optional<std::string> outputFolder;  // -O DIR; never together with -o
    bool armor = false;                       // -a: encrypt into the armored text form
    bool text = false;                        // -t: the data is text, in the window's form
    bool force = false;                       // --force: decrypt what fails the block check
    bool inPlace = false;                     // --in-place: a result may replace its own input
    bool noClobber = false;                   // -n: an existing target is kept, never replaced
    bool json = false;                        // --json (info, recover)
    std::vector<std::string> inputs{"-"};     // never empty; "-" is standard input

    // Every field, so that a new option is compared wherever options are.
    bool operator==(const Options&) const = default;
};

// Reads the arguments after the program name with getopt_long, in the grammar --help shows:
//   encrypt [KEY] [-a] [-t] [-n] [OUTPUT] [INPUT...]
//   decrypt [KEY] [-t] [--force] [-n] [OUTPUT] [INPUT...]
//   info [--json] [FILE...]
//   recover [--json] [-o OUTPUT | -O DIR] [FILE...]
//   --help | -h | --version        (also after a command)
// where KEY is  -k KEYFILE [--key-encoding NAME] | -p
//   and OUTPUT  -o OUTPUT | -O DIR | --in-place
// Options and inputs come in any order, before the command too; the command is the first word
// that is not an option or an option's value; after "--" every argument is an input. Several inputs
// need -O (or --in-place); -O and --in-place need named inputs, not standard input. Throws
// Failure with kExitUsage, and a one-line reason, for anything else; the result never holds
// options that contradict each other.
[[nodiscard]] Options parseOptions(std::span<const char* const> arguments);

}  // namespace kestrune::cli
