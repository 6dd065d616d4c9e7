#include "app/cli/options.h"

#include <string_view>

#include "app/cli/failure.h"

namespace kestrune::cli {
namespace {

[[noreturn]] void usageError(const std::string& reason) {
    throw Failure(kExitUsage, reason + " (see 'kestrune-cli --help')");
}

bool isHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

// The value of -k or -o: attached ("-kkey.txt") or the next argument.
std::string optionValue(std::span<const char* const> arguments, std::size_t& index) {
    const std::string_view argument = arguments[index];
    std::string value;
    if (argument.size() > 2) {
        value = argument.substr(2);
    } else if (index + 1 < arguments.size()) {
        value = arguments[++index];
    } else {
        usageError("option " + std::string(argument) + " needs a file name");
    }
    if (value.empty()) {
        usageError("option " + std::string(argument.substr(0, 2)) + " needs a file name");
    }
    return value;
}

}  // namespace

Options parseOptions(std::span<const char* const> arguments) {
    if (arguments.empty()) {
        usageError("missing command: encrypt or decrypt");
    }
    Options options;
    const std::string_view command = arguments[0];
    if (isHelp(command)) {
        options.command = Command::Help;
        return options;
    }
    if (command == "--version") {
        options.command = Command::Version;
        return options;
    }
    if (command == "encrypt") {
        options.command = Command::Encrypt;
    } else if (command == "decrypt") {
        options.command = Command::Decrypt;
    } else {
        usageError("unknown command '" + std::string(command) + "'");
    }

    std::optional<std::string> input;
    bool onlyOperands = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        const bool isOption = !onlyOperands && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (input) {
                usageError("more than one input: '" + *input + "' and '" + std::string(argument) +
                           "'");
            }
            input = std::string(argument);
        } else if (argument == "--") {
            onlyOperands = true;
        } else if (isHelp(argument)) {
            options.command = Command::Help;
            return options;
        } else if (argument.starts_with("-k")) {
            if (options.keyFile) {
                usageError("option -k given twice");
            }
            options.keyFile = optionValue(arguments, index);
        } else if (argument.starts_with("-o")) {
            if (options.output) {
                usageError("option -o given twice");
            }
            options.output = optionValue(arguments, index);
        } else if (argument == "-p") {
            options.promptForKey = true;
        } else {
            usageError("unknown option '" + std::string(argument) + "'");
        }
    }
    if (options.keyFile && options.promptForKey) {
        usageError("options -k and -p cannot be used together");
    }
    if (input) {
        options.input = *input;
    }
    return options;
}

}  // namespace kestrune::cli
