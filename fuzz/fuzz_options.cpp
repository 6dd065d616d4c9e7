// Option parsing on any argument list: either options that make sense together, or a usage
// error (exit status 2) in one line; never another exception, never a contradictory result,
// and the same answer every time (getopt_long's globals are reset between calls).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/failure.h"
#include "app/cli/options.h"

namespace {

using kestrune::cli::Command;
using kestrune::cli::Options;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool contains(const std::vector<std::string>& arguments, const std::string& value) {
    for (const std::string& argument : arguments) {
        if (argument.find(value) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void checkConsistent(const Options& options, const std::vector<std::string>& arguments) {
    check(!options.inputs.empty());
    if (options.command == Command::Help || options.command == Command::Version) {
        return;
    }
    check(!(options.keyFile && options.promptForKey));
    check(!(options.output && options.outputFolder));
    check(!options.keyEncoding || options.keyFile);
    for (const auto* value :
         {&options.keyFile, &options.keyEncoding, &options.output, &options.outputFolder}) {
        check(!*value || (!(*value)->empty() && contains(arguments, **value)));
    }
    for (const std::string& input : options.inputs) {
        check(input == "-" || contains(arguments, input));
    }
    if (options.command == Command::Info || options.command == Command::Recover) {
        check(!options.keyFile && !options.promptForKey && !options.armor && !options.text &&
              !options.force && !options.inPlace);
        // recover writes what it finds: to one named file, or into a folder.
        check(options.command == Command::Recover || (!options.output && !options.outputFolder));
        if (options.output) {
            check(*options.output != "-" && options.inputs.size() == 1);
        }
        if (options.output || options.outputFolder) {
            for (const std::string& input : options.inputs) {
                check(input != "-");
            }
        }
        return;
    }
    check(options.command == Command::Encrypt || options.command == Command::Decrypt);
    check(!options.json);
    check(!options.armor || options.command == Command::Encrypt);
    const bool replacesEachInput = options.inPlace && !options.output && !options.outputFolder;
    check(options.inputs.size() == 1 || options.outputFolder || replacesEachInput);
    if (options.outputFolder || replacesEachInput) {
        for (const std::string& input : options.inputs) {
            check(input != "-");
        }
    }
}

// The options, or the usage message; aborts on anything else.
std::string parse(const std::vector<const char*>& argv, Options& options) {
    try {
        options = kestrune::cli::parseOptions(argv);
        return {};
    } catch (const kestrune::cli::Failure& failure) {
        check(failure.exitCode() == kestrune::cli::kExitUsage);
        const std::string message = failure.what();
        check(!message.empty() && message.find('\n') == std::string::npos);
        return message;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Arguments separated by NUL bytes; a few real option names made likely by the dictionary.
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    arguments.push_back(current);
    if (arguments.size() > 64) {
        return 0;
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    Options first, second;
    const std::string firstError = parse(argv, first);
    const std::string secondError = parse(argv, second);
    check(firstError == secondError);
    if (firstError.empty()) {
        checkConsistent(first, arguments);
        // Options' defaulted == compares every field, a new one included.
        check(first == second);
    }
    return 0;
}
