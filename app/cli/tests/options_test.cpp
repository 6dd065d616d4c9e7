// The tool's option parsing in process: argument lists in, the options or the usage message out.
// The process-level tests keep one case per exit status; the many ways to get a usage error, and
// what each combination of options means, are checked here.

#include "app/cli/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cli/failure.h"

namespace {

using kestrune::cli::Command;
using kestrune::cli::Options;

// Builds the Options the parser should return for a bare command: defaults everywhere else, and
// "-" as the single input, which is what a command with no named input yields, as the HelpAlone
// and EncryptStandardStreams rows rely on.
Options optionsOf(Command command, std::vector<std::string> inputs = {"-"}) {
    Options options;
    options.command = command;
    options.inputs = std::move(inputs);
    return options;
}

struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;
    Options expected;
};

// Changes a copy of a baseline through a captureless lambda, which converts to this function
// pointer, so each row states only the fields it expects to differ.
Options with(Options options, void (*change)(Options&)) {
    change(options);
    return options;
}

// The rows show that inputs may sit between options, that "--" ends option reading so "-k" after
// it is an input, that long options accept "=value", and that --help after a command turns it into
// Help while options read before it stay set.
std::vector<AcceptedCase> acceptedCases() {
    return {
        {"HelpAlone", {"--help"}, optionsOf(Command::Help)},
        {"HelpShort", {"-h"}, optionsOf(Command::Help)},
        {"VersionAlone", {"--version"}, optionsOf(Command::Version)},
        {"HelpAfterCommand",
         {"encrypt", "-k", "key", "--help"},
         [] {
             Options options = optionsOf(Command::Help);
             options.keyFile = "key";
             return options;
         }()},
        {"EncryptStandardStreams", {"encrypt"}, optionsOf(Command::Encrypt)},
        {"EncryptEveryFlag",
         {"encrypt", "-k", "key", "--key-encoding", "GBK", "-o", "out", "-a", "-t", "--force",
          "--in-place", "in"},
         with(optionsOf(Command::Encrypt, {"in"}),
              [](Options& o) {
                  o.keyFile = "key";
                  o.keyEncoding = "GBK";
                  o.output = "out";
                  o.armor = o.text = o.force = o.inPlace = true;
              })},
        {"LongFormsWithEquals",
         {"decrypt", "--key-file=key", "--output-dir=dir", "--text", "a", "b"},
         with(optionsOf(Command::Decrypt, {"a", "b"}),
              [](Options& o) {
                  o.keyFile = "key";
                  o.outputFolder = "dir";
                  o.text = true;
              })},
        {"InputsAnywhere",
         {"decrypt", "a", "-p", "-O", "dir", "b"},
         with(optionsOf(Command::Decrypt, {"a", "b"}),
              [](Options& o) {
                  o.promptForKey = true;
                  o.outputFolder = "dir";
              })},
        {"DashDashMakesInputs",
         {"decrypt", "-o", "out", "--", "-k"},
         with(optionsOf(Command::Decrypt, {"-k"}), [](Options& o) { o.output = "out"; })},
        {"InPlaceSeveral",
         {"encrypt", "--in-place", "a", "b"},
         with(optionsOf(Command::Encrypt, {"a", "b"}), [](Options& o) { o.inPlace = true; })},
        {"InfoJson",
         {"info", "--json", "a", "b"},
         with(optionsOf(Command::Info, {"a", "b"}), [](Options& o) { o.json = true; })},
        {"RecoverIntoFolder",
         {"recover", "-O", "dir", "a", "b"},
         with(optionsOf(Command::Recover, {"a", "b"}), [](Options& o) { o.outputFolder = "dir"; })},
        {"RecoverIntoFile",
         {"recover", "-o", "out", "a"},
         with(optionsOf(Command::Recover, {"a"}), [](Options& o) { o.output = "out"; })},
    };
}

class AcceptedOptions : public testing::TestWithParam<AcceptedCase> {};

// The argument list starts at the command, with no program name before it; the pointers stay valid
// because the parameter's strings outlive the call.
TEST_P(AcceptedOptions, ParseToTheExpectedOptions) {
    std::vector<const char*> argv;
    for (const std::string& argument : GetParam().arguments) {
        argv.push_back(argument.c_str());
    }
    // Comparing whole Options catches any field the parser sets that the row did not expect.
    EXPECT_EQ(kestrune::cli::parseOptions(argv), GetParam().expected);
}

// Test names come from the name field, and gtest accepts only letters, digits and underscores in
// them, so each name must be unique and written that way.
INSTANTIATE_TEST_SUITE_P(Options, AcceptedOptions, testing::ValuesIn(acceptedCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;  // the whole usage line before the pointer to --help
};

// Each row breaks one rule, and each message is matched whole, so wording changes must be made
// here too. Several rows can only be judged on the whole list, such as two inputs without -O, or
// -o together with -O.
const RefusedCase kRefusedCases[] = {
    {"NoCommand", {}, "missing command: encrypt, decrypt, info or recover"},
    {"UnknownCommand",
     {"scramble"},
     "unknown command 'scramble'; the command is encrypt, decrypt, info or recover"},
    {"UnknownShort", {"encrypt", "-x"}, "unknown option '-x'"},
    {"UnknownLong", {"encrypt", "--frobnicate"}, "unknown option '--frobnicate'"},
    {"AmbiguousLong",
     {"encrypt", "--key"},
     "ambiguous option '--key': --key-file or --key-encoding?"},
    {"MissingValue", {"encrypt", "-k"}, "option -k needs a file name"},
    {"EmptyValue", {"encrypt", "-o", ""}, "option -o needs a file name"},
    {"MissingFolder", {"encrypt", "a", "-O"}, "option -O needs a folder name"},
    {"MissingEncoding",
     {"encrypt", "-k", "key", "--key-encoding"},
     "option --key-encoding needs an encoding name"},
    {"ValueTwice", {"encrypt", "-k", "a", "-k", "b"}, "option -k given twice"},
    {"FlagGivenAValue", {"encrypt", "--force=yes"}, "option '--force' takes no value"},
    {"KeyFileAndPrompt",
     {"encrypt", "-k", "key", "-p"},
     "options -k and -p cannot be used together"},
    {"EncodingWithoutKeyFile",
     {"encrypt", "--key-encoding", "GBK"},
     "option --key-encoding says how to read the key file, and needs -k"},
    {"OutputAndFolder",
     {"decrypt", "-o", "out", "-O", "dir", "a"},
     "options -o and -O cannot be used together"},
    {"ArmorOnDecrypt",
     {"decrypt", "-a"},
     "option -a applies to encrypt only; decrypt reads the armored form by itself"},
    {"JsonOnEncrypt", {"encrypt", "--json"}, "option --json applies to info and recover only"},
    {"SeveralInputsOneOutput",
     {"encrypt", "a", "b"},
     "more than one input: 'a' and 'b'; use -O DIR for several"},
    {"FolderFromStandardInput",
     {"encrypt", "-O", "dir"},
     "option -O needs named inputs, not standard input"},
    {"InPlaceOnStandardInput",
     {"encrypt", "--in-place"},
     "option --in-place needs named inputs, not standard input"},
    {"KeyOnInfo", {"info", "-k", "key", "a"}, "option -k does not apply to info"},
    {"OutputOnInfo", {"info", "-o", "out", "a"}, "option -o does not apply to info"},
    {"TextOnRecover", {"recover", "-t", "a"}, "option -t does not apply to recover"},
    {"RecoverToStandardOutput",
     {"recover", "-o", "-", "a"},
     "recover -o needs one named input and a file, not standard output; use -O DIR for several"},
    {"RecoverFromStandardInput",
     {"recover", "-O", "dir"},
     "recover -o and -O need named inputs, not standard input"},
};

class RefusedOptions : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, GiveOneUsageLine) {
    std::vector<const char*> argv;
    for (const std::string& argument : GetParam().arguments) {
        argv.push_back(argument.c_str());
    }
    // If parsing returns, FAIL ends the test with "accepted"; an exception of another type is not
    // caught here and gtest reports it as a failure.
    try {
        (void)kestrune::cli::parseOptions(argv);
        FAIL() << "accepted";
    } catch (const kestrune::cli::Failure& failure) {
        // All rows expect the usage exit status, whatever the rule broken.
        EXPECT_EQ(failure.exitCode(), kestrune::cli::kExitUsage);
        // The parser appends the pointer to --help itself, so the table holds the message without
        // it.
        EXPECT_EQ(std::string(failure.what()),
                  std::string(GetParam().message) + " (see 'kestrune-cli --help')");
    }
}

INSTANTIATE_TEST_SUITE_P(Options, RefusedOptions, testing::ValuesIn(kRefusedCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// getopt_long keeps its place in globals: a refused list must not change how the next is read.
TEST(OptionParsing, ReadsTheSameListTheSameWayAfterAFailure) {
    // The reference is the parser's own result for the good list rather than a hand-built Options,
    // so the test only asks that the refusal in between leaves no trace. The bad list stops inside
    // getopt_long's scan, at an option missing its value.
    const std::vector<const char*> good = {"decrypt", "-o", "out", "in"};
    const std::vector<const char*> bad = {"decrypt", "-o"};
    const Options first = kestrune::cli::parseOptions(good);
    EXPECT_THROW((void)kestrune::cli::parseOptions(bad), kestrune::cli::Failure);
    EXPECT_EQ(kestrune::cli::parseOptions(good), first);
}

}  // namespace
