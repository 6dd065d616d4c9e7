#include "app/cli/options.h"

#include <getopt.h>

#include <string_view>

#include "app/cli/failure.h"

namespace kestrune::cli {
namespace {

[[noreturn]] void usageError(const std::string& reason) {
    throw Failure(kExitUsage, reason + " (see 'kestrune-cli --help')");
}

// Codes of the options that have no short form; above any character.
enum LongOnly : int { kForce = 256, kInPlace, kKeyEncoding, kJson, kVersion };

constexpr option kLongOptions[] = {
    {"key-file", required_argument, nullptr, 'k'},
    {"key-encoding", required_argument, nullptr, kKeyEncoding},
    {"prompt", no_argument, nullptr, 'p'},
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, 'O'},
    {"armor", no_argument, nullptr, 'a'},
    {"text", no_argument, nullptr, 't'},
    {"force", no_argument, nullptr, kForce},
    {"in-place", no_argument, nullptr, kInPlace},
    {"json", no_argument, nullptr, kJson},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// '-' first: inputs come back in order as code 1, wherever they stand, whatever POSIXLY_CORRECT
// says; ':' next: a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = "-:ak:po:O:th";

// How messages name an option: its short form where it has one.
std::string optionName(int code) {
    switch (code) {
        case kForce:
            return "--force";
        case kInPlace:
            return "--in-place";
        case kKeyEncoding:
            return "--key-encoding";
        case kJson:
            return "--json";
        case kVersion:
            return "--version";
        default:
            return std::string("-") + static_cast<char>(code);
    }
}

bool isKnownOption(int code) {
    for (const option& known : kLongOptions) {
        if (known.name != nullptr && known.val == code) {
            return true;
        }
    }
    return false;
}

std::string whatValueNames(int code) {
    switch (code) {
        case 'O':
            return "a folder name";
        case kKeyEncoding:
            return "an encoding name";
        default:
            return "a file name";
    }
}

// Why getopt_long did not take a long option: no such option, or the start of several.
std::string whatIsWrongWith(std::string_view argument) {
    const std::string_view name = argument.substr(2, argument.find('=') - 2);
    std::string candidates;
    int matches = 0;
    for (const option& known : kLongOptions) {
        if (known.name != nullptr && argument.starts_with("--") &&
            std::string_view(known.name).starts_with(name)) {
            candidates += (matches++ == 0 ? "--" : " or --") + std::string(known.name);
        }
    }
    if (matches > 1) {
        return "ambiguous option " + quoted(std::string(argument)) + ": " + candidates + "?";
    }
    return "unknown option " + quoted(std::string(argument));
}

// An option's value: present, given once.
void setValue(std::optional<std::string>& slot, int code, const char* value) {
    if (slot) {
        usageError("option " + optionName(code) + " given twice");
    }
    if (value == nullptr || *value == '\0') {
        usageError("option " + optionName(code) + " needs " + whatValueNames(code));
    }
    slot = value;
}

// getopt_long keeps its place in globals and may reorder what it is given: it gets its own
// copy of the arguments, and a fresh start (optind = 0) each time.
class ArgumentCopy {
public:
    explicit ArgumentCopy(std::span<const char* const> arguments)
        : m_strings(arguments.begin(), arguments.end()) {
        for (std::string& argument : m_strings) {
            m_pointers.push_back(argument.data());
        }
        m_pointers.push_back(nullptr);
    }
    [[nodiscard]] int count() const { return static_cast<int>(m_strings.size()); }
    [[nodiscard]] char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

// Refuses the options that make no sense for what was asked, and combinations that contradict
// each other.
void checkCombination(const Options& options, const std::vector<int>& given) {
    if (options.command == Command::Info || options.command == Command::Recover) {
        const char* name = options.command == Command::Info ? "info" : "recover";
        const bool recover = options.command == Command::Recover;
        for (const int code : given) {
            // recover may write the data it finds, as decrypt writes it.
            const bool writes = recover && (code == 'o' || code == 'O');
            if (code != kJson && !writes) {
                usageError("option " + optionName(code) + " does not apply to " + name);
            }
        }
        if (recover) {
            if (options.output && options.outputFolder) {
                usageError("options -o and -O cannot be used together");
            }
            if (options.output && (*options.output == "-" || options.inputs.size() > 1)) {
                usageError(
                    "recover -o needs one named input and a file, not standard output; "
                    "use -O DIR for several");
            }
            for (const std::string& input : options.inputs) {
                if ((options.output || options.outputFolder) && input == "-") {
                    usageError("recover -o and -O need named inputs, not standard input");
                }
            }
        }
        return;
    }
    if (options.json) {
        usageError("option --json applies to info and recover only");
    }
    if (options.armor && options.command != Command::Encrypt) {
        usageError("option -a applies to encrypt only; decrypt reads the armored form by itself");
    }
    if (options.keyFile && options.promptForKey) {
        usageError("options -k and -p cannot be used together");
    }
    if (options.keyEncoding && !options.keyFile) {
        usageError("option --key-encoding says how to read the key file, and needs -k");
    }
    if (options.output && options.outputFolder) {
        usageError("options -o and -O cannot be used together");
    }
    const bool replacesEachInput = options.inPlace && !options.output && !options.outputFolder;
    if (options.inputs.size() > 1 && !options.outputFolder && !replacesEachInput) {
        usageError("more than one input: " + quoted(options.inputs[0]) + " and " +
                   quoted(options.inputs[1]) + "; use -O DIR for several");
    }
    if (options.outputFolder || replacesEachInput) {
        const std::string option = options.outputFolder ? "-O" : "--in-place";
        for (const std::string& input : options.inputs) {
            if (input == "-") {
                usageError("option " + option + " needs named inputs, not standard input");
            }
        }
    }
}

}  // namespace

Options parseOptions(std::span<const char* const> arguments) {
    if (arguments.empty()) {
        usageError("missing command: encrypt, decrypt, info or recover");
    }
    Options options;
    const std::string_view command = arguments[0];
    if (command == "--help" || command == "-h") {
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
    } else if (command == "info") {
        options.command = Command::Info;
    } else if (command == "recover") {
        options.command = Command::Recover;
    } else {
        usageError("unknown command " + quoted(std::string(command)));
    }

    // The command stands where getopt_long expects the program's name.
    ArgumentCopy copy(arguments);
    std::vector<std::string> inputs;
    std::vector<int> given;
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code =
            getopt_long(copy.count(), copy.argv(), kShortOptions, kLongOptions, nullptr);
        if (code == -1) {
            break;
        }
        switch (code) {
            case 1:
                inputs.emplace_back(optarg);
                continue;
            case 'h':
                options.command = Command::Help;
                return options;
            case kVersion:
                options.command = Command::Version;
                return options;
            case ':':
                usageError("option " + optionName(optopt) + " needs " + whatValueNames(optopt));
            case '?': {
                const std::string_view argument = copy.argv()[optind - 1];
                if (optopt != 0 && isKnownOption(optopt)) {
                    // A long option without a value, given one ("--force=yes").
                    usageError("option " +
                               quoted(std::string(argument.substr(0, argument.find('=')))) +
                               " takes no value");
                }
                if (optopt != 0) {
                    usageError("unknown option " +
                               quoted(std::string("-") + static_cast<char>(optopt)));
                }
                usageError(whatIsWrongWith(argument));
            }
            default:
                break;
        }
        given.push_back(code);
        switch (code) {
            case 'k':
                setValue(options.keyFile, code, optarg);
                break;
            case kKeyEncoding:
                setValue(options.keyEncoding, code, optarg);
                break;
            case 'o':
                setValue(options.output, code, optarg);
                break;
            case 'O':
                setValue(options.outputFolder, code, optarg);
                break;
            case 'p':
                options.promptForKey = true;
                break;
            case 'a':
                options.armor = true;
                break;
            case 't':
                options.text = true;
                break;
            case kForce:
                options.force = true;
                break;
            case kInPlace:
                options.inPlace = true;
                break;
            case kJson:
                options.json = true;
                break;
            default:
                break;
        }
    }
    for (int index = optind; index < copy.count(); ++index) {
        inputs.emplace_back(copy.argv()[index]);
    }
    if (!inputs.empty()) {
        options.inputs = std::move(inputs);
    }
    checkCombination(options, given);
    return options;
}

}  // namespace kestrune::cli
