#pragma once

#include <optional>
#include <span>
#include <string>

namespace kestrune::cli {

enum class Command { Encrypt, Decrypt, Help, Version };

struct Options {
    Command command = Command::Help;
    std::optional<std::string> keyFile;  // -k FILE
    bool promptForKey = false;           // -p
    std::optional<std::string> output;   // -o FILE; standard output when absent
    std::string input = "-";             // "-" is standard input
};

// Reads the arguments after the program name:
//   encrypt|decrypt [-k KEYFILE | -p] [-o OUTPUT] [INPUT]   (options and INPUT in any order)
//   --help | -h | --version
// Throws Failure with kExitUsage, and a one-line reason, for anything else.
[[nodiscard]] Options parseOptions(std::span<const char* const> arguments);

}  // namespace kestrune::cli
