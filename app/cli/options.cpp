#include "app/cli/options.h"

#include <getopt.h>

#include <string_view>

#include "app/cli/failure.h"
#include "app/cli/translation.h"

namespace kestrune::cli {
namespace {

[[noreturn]] void usageError(const std::string& reason) {
    throw Failure(kExitUsage, format(_("%1 (see 'kestrune-cli --help')"), {reason}));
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
    {"no-clobber", no_argument, nullptr, 'n'},
    {"json", no_argument, nullptr, kJson},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// '-' first: inputs come back in order as code 1, wherever they stand, whatever POSIXLY_CORRECT
// says; ':' next: a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = "-:ak:npo:O:th";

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
            return _("a folder name");
        case kKeyEncoding:
            return _("an encoding name");
        default:
            return _("a file name");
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
            candidates += matches++ == 0 ? "--" + std::string(known.name)
                                         : format(_(" or %1"), {"--" + std::string(known.name)});
        }
    }
    if (matches > 1) {
        return format(_("ambiguous option %1: %2?"), {quoted(std::string(argument)), candidates});
    }
    return format(_("unknown option %1"), {quoted(std::string(argument))});
}

// An option's value: present, given once.
void setValue(std::optional<std::string>& slot, int code, const char* value) {
    if (slot) {
        usageError(format(_("option %1 given twice"), {optionName(code)}));
    }
    if (value == nullptr || *value == '\0') {
        usageError(format(_("option %1 needs %2"), {optionName(code), whatValueNames(code)}));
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
                usageError(format(_("option %1 does not apply to %2"), {optionName(code), name}));
            }
        }
        if (recover) {
            if (options.output && options.outputFolder) {
                usageError(_("options -o and -O cannot be used together"));
            }
            if (options.output && (*options.output == "-" || options.inputs.size() > 1)) {
                usageError(
                    _("recover -o needs one named input and a file, not standard output; "
                      "use -O DIR for several"));
            }
            for (const std::string& input : options.inputs) {
                if ((options.output || options.outputFolder) && input == "-") {
                    usageError(_("recover -o and -O need named inputs, not standard input"));
                }
            }
        }
        return;
    }
    if (options.json) {
        usageError(_("option --json applies to info and recover only"));
    }
    if (options.armor && options.command != Command::Encrypt) {
        usageError(
            _("option -a applies to encrypt only; decrypt reads the armored form by itself"));
    }
    if (options.keyFile && options.promptForKey) {
        usageError(_("options -k and -p cannot be used together"));
    }
    if (options.keyEncoding && !options.keyFile) {
        usageError(_("option --key-encoding says how to read the key file, and needs -k"));
    }
    if (options.output && options.outputFolder) {
        usageError(_("options -o and -O cannot be used together"));
    }
    if (options.noClobber && options.inPlace) {
        usageError(_("options -n and --in-place cannot be used together"));
    }
    const bool replacesEachInput = options.inPlace && !options.output && !options.outputFolder;
    if (options.inputs.size() > 1 && !options.outputFolder && !replacesEachInput) {
        usageError(format(_("more than one input: %1 and %2; use -O DIR for several"),
                          {quoted(options.inputs[0]), quoted(options.inputs[1])}));
    }
    if (options.outputFolder || replacesEachInput) {
        const std::string option = options.outputFolder ? "-O" : "--in-place";
        for (const std::string& input : options.inputs) {
            if (input == "-") {
                usageError(format(_("option %1 needs named inputs, not standard input"), {option}));
            }
        }
    }
}

}  // namespace

namespace {

// The command a word names, if it names one.
std::optional<Command> commandNamed(std::string_view word) {
    if (word == "encrypt") return Command::Encrypt;
    if (word == "decrypt") return Command::Decrypt;
    if (word == "info") return Command::Info;
    if (word == "recover") return Command::Recover;
    return std::nullopt;
}

[[noreturn]] void missingCommand() {
    usageError(_("missing command: encrypt, decrypt, info or recover"));
}

}  // namespace

Options parseOptions(std::span<const char* const> arguments) {
    if (arguments.empty()) {
        missingCommand();
    }
    Options options;
    // The command is the first argument that is neither an option nor an option's value, so
    // options may come before it ("-k key encrypt file").
    std::optional<Command> command;
    // getopt_long skips the first argument, where a program's name stands.
    std::vector<const char*> withName{"kestrune-cli"};
    withName.insert(withName.end(), arguments.begin(), arguments.end());
    ArgumentCopy copy(withName);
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
                if (!command) {
                    command = commandNamed(optarg);
                    if (!command) {
                        usageError(format(_("unknown command %1; the command is encrypt, "
                                            "decrypt, info or recover"),
                                          {quoted(std::string(optarg))}));
                    }
                    continue;
                }
                inputs.emplace_back(optarg);
                continue;
            case 'h':
                options.command = Command::Help;
                return options;
            case kVersion:
                options.command = Command::Version;
                return options;
            case ':':
                usageError(
                    format(_("option %1 needs %2"), {optionName(optopt), whatValueNames(optopt)}));
            case '?': {
                const std::string_view argument = copy.argv()[optind - 1];
                if (optopt != 0 && isKnownOption(optopt)) {
                    // A long option without a value, given one ("--force=yes").
                    usageError(
                        format(_("option %1 takes no value"),
                               {quoted(std::string(argument.substr(0, argument.find('='))))}));
                }
                if (optopt != 0) {
                    usageError(format(_("unknown option %1"),
                                      {quoted(std::string("-") + static_cast<char>(optopt))}));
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
            case 'n':
                options.noClobber = true;
                break;
            case kJson:
                options.json = true;
                break;
            default:
                break;
        }
    }
    for (int index = optind; index < copy.count(); ++index) {
        if (!command) {
            // "kestrune-cli -- encrypt -file": after "--" the command still comes first.
            command = commandNamed(copy.argv()[index]);
            if (!command) {
                usageError(format(_("unknown command %1; the command is encrypt, decrypt, "
                                    "info or recover"),
                                  {quoted(copy.argv()[index])}));
            }
            continue;
        }
        inputs.emplace_back(copy.argv()[index]);
    }
    if (!command) {
        missingCommand();
    }
    options.command = *command;
    if (!inputs.empty()) {
        options.inputs = std::move(inputs);
    }
    checkCombination(options, given);
    return options;
}

}  // namespace kestrune::cli
