// kestrune-cli: encrypts files or standard input into Kestrune blocks, and back; tells what a
// block's header says.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/cli/block_info.h"
#include "app/cli/failure.h"
#include "app/cli/file_failure.h"
#include "app/cli/help_columns.h"
#include "app/cli/json_report.h"
#include "app/cli/key_source.h"
#include "app/cli/options.h"
#include "app/cli/recover_command.h"
#include "app/cli/standard_output.h"
#include "app/cli/terminal_progress.h"
#include "app/cli/translation.h"
#include "app/version.h"
#include "cipher/block_header.h"
#include "cipher/stream_cipher.h"
#include "command/block_facts.h"
#include "command/file_inspection.h"
#include "command/file_job.h"
#include "command/file_run.h"
#include "command/file_transfer.h"
#include "command/run_plan.h"
#include "command/system_seed.h"
#include "platform/standard_streams.h"
#include "platform/system_random.h"
#include "text/file_name_quoting.h"
#include "text/text_codec.h"

namespace {

using namespace kestrune::cli;
namespace fs = std::filesystem;

// TRANSLATORS: the words for key, block, armored (text) form and the desktop program are fixed
// in docs/glossary.md, and so is the sentence on how weak the format is; the option table's
// columns are aligned by the program, two columns after the widest option. A pointer to the
// manual belongs only where the manual is in the language.
constexpr const char* kHelp = N_(
    R"(Usage: kestrune-cli encrypt [KEY] [-a] [-t] [-n] [OUTPUT] [INPUT...]
       kestrune-cli decrypt [KEY] [-t] [--force] [-n] [OUTPUT] [INPUT...]
       kestrune-cli info [--json] [FILE...]
       kestrune-cli recover [--json] [-o OUTPUT | -O DIR] [FILE...]
       kestrune-cli --help | --version
where KEY is  -k KEYFILE [--key-encoding NAME] | -p
  and OUTPUT  -o OUTPUT | -O DIR | --in-place
Options may also come before the command.

Encrypts INPUT into one Kestrune block (8 bytes longer), or decrypts a block
back into its data; the blocks are the desktop program's. info tells whether
each FILE is a block, its data length, mask byte and the uptime it was made at.
recover finds a key text for each block FILE whose key is lost, from its first
few KiB: it tries all key classes and prints the one whose data looks right.
This is concealment, not strong encryption: anyone who has a block can read
it without the key with at most about a thousand tries.

INPUT absent or '-' is standard input. Without -o or -O the result goes to
standard output; an encrypted block is never written to a terminal.

  -k, --key-file KEYFILE   read the key text from KEYFILE: UTF-8, without a
                           leading BOM and one trailing line break
      --key-encoding NAME  read KEYFILE in encoding NAME instead (GBK, ...)
  -p, --prompt             ask for the key on the terminal, without echo
                           (twice when encrypting)
  -a, --armor              encrypt into the armored text form, for mail and
                           chat; decrypt finds it by itself, also in a mail
  -t, --text               the data is UTF-8 text, kept in the block as the
                           desktop program keeps its texts (code page 936,
                           CR LF), so that both show the same text
  -o, --output OUTPUT      write to OUTPUT ('-' is standard output), replacing
                           it only once the result is complete and on disk
  -O, --output-dir DIR     write each result into DIR, named after its input:
                           encrypting adds .kes (.kes.txt with -a), decrypting
                           removes it
      --in-place           let a result replace its own input (alone: each
                           input is replaced); a wrong key cannot be detected
  -n, --no-clobber         never replace a file that exists: each such target
                           is reported and left as it is (exit status 1)
      --force              decrypt an input that fails the block check
      --json               info, recover: JSON instead of text
  -h, --help               show this help
      --version            show the version

The key text never goes on the command line. Without -k or -p the built-in
key text of the desktop program is used; an empty key file is refused. A wrong
key cannot be detected for sure: decrypting with it gives wrong data of the
right length, and a warning when that data looks like neither text nor a known
file type.

Exit status: 0 success, 1 failure of input, output or data, 2 usage error.
More, and what the format protects: man kestrune-cli
)");

int print(const std::string& text) {
    printToStandardOutput(text);
    return kExitSuccess;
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
            // Every character has a form in the blocks' code page, but a piece of text that is
            // not UTF-8 (a terminal in another encoding) would silently become the same key bytes
            // as any other such piece: say so instead of making a weaker key.
            kestrune::EncodedText encoded = kestrune::EncodeUtf8Text(utf8);
            if (encoded.replacements > 0) {
                const std::string count = std::to_string(encoded.replacements);
                throw Failure(
                    kExitFailure,
                    m_options.keyFile
                        ? format(n_("cannot use key file %1: %2 piece of it is not UTF-8, and "
                                    "would be the same key bytes as any other such piece",
                                    "cannot use key file %1: %2 pieces of it are not UTF-8, and "
                                    "would all be the same key bytes",
                                    encoded.replacements),
                                 {quoted(*m_options.keyFile), count})
                        : format(n_("cannot use the key typed: %1 piece of it is not UTF-8, and "
                                    "would be the same key bytes as any other such piece",
                                    "cannot use the key typed: %1 pieces of it are not UTF-8, and "
                                    "would all be the same key bytes",
                                    encoded.replacements),
                                 {count}));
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

kestrune::Direction directionOf(const Options& options) {
    return options.command == Command::Encrypt ? kestrune::Direction::Encrypt
                                               : kestrune::Direction::Decrypt;
}

// Each input's target, after the checks that must pass before anything is written.
kestrune::RunPlan planOf(const Options& options) {
    using kestrune::Destination;
    std::vector<fs::path> inputs;
    for (const std::string& input : options.inputs) {
        inputs.emplace_back(input == "-" ? std::string() : input);
    }
    Destination destination;
    if (options.outputFolder) {
        destination = {Destination::Kind::Folder, *options.outputFolder};
    } else if (options.output && *options.output != "-") {
        destination = {Destination::Kind::File, *options.output};
    } else if (options.inPlace && !options.output) {
        destination = {Destination::Kind::OwnInput, {}};
    }
    destination.keepExisting = options.noClobber;
    destination.armored = options.armor && options.command == Command::Encrypt;
    kestrune::RunPlan plan =
        kestrune::PlanRun(directionOf(options), inputs, destination, options.inPlace);
    if (plan.refused()) {
        throw describePlanRefusal(plan, options.output.has_value());
    }
    return plan;
}

// A decryption whose data looks like noise: written all the same (the status stays 0, as the
// data may be of a kind nobody recognises), with one line that says so.
void warnIfKeyLooksWrong(const kestrune::FileOutcome& outcome, const fs::path& input) {
    if (outcome.keyLooksWrong) {
        std::fprintf(stderr, "kestrune-cli: %s\n",
                     format(_("warning: the data decrypted from %1 looks like neither text nor a "
                              "known file type; the key may be wrong"),
                            {shownName(input, kestrune::FileRole::Input)})
                         .c_str());
    }
}

// A remark on standard error that changes nothing about the outcome.
void reportNote(const std::string& note) {
    std::fprintf(stderr, "kestrune-cli: %s\n", note.c_str());
}

// A file whose target was made by someone else before its result took the name is a file -n
// keeps, and said so in -n's words.
Failure notReplacing(const fs::path& target) {
    return Failure(kExitFailure, format(_("not replacing %1: it exists (-n)"),
                                        {shownName(target, kestrune::FileRole::Output)}));
}

Failure describeOutcomeOf(const Options& options, const kestrune::FileOutcome& outcome) {
    if (options.noClobber && outcome.error &&
        outcome.error->is(kestrune::FileProblem::TargetExists)) {
        return notReplacing(outcome.error->path());
    }
    return describeOutcome(outcome);
}

// One file of the run. Alone (run null) its outcome is thrown as a failure; in a run of several,
// run puts its result in place together with others and tells report of its outcome in its turn.
void runFile(const Options& options, const kestrune::RunPlan& plan,
             const kestrune::PlannedFile& file, KeyText& key, TerminalProgress& progress,
             kestrune::FileRun* run = nullptr, const kestrune::FileRun::Report& report = {}) {
    using namespace kestrune;
    const bool encrypting = options.command == Command::Encrypt;
    if (file.kept) {
        throw notReplacing(file.target);
    }
    FileInput input = file.input.empty() ? FileInput::standardInput() : FileInput::open(file.input);
    std::optional<FileOutput> opened;
    try {
        opened.emplace(OpenTarget(plan, file, input));
    } catch (const FileError& error) {
        // A target made since the run was planned (by another run into the same folder, say).
        if (error.is(FileProblem::TargetExists) && options.noClobber) {
            throw notReplacing(file.target);
        }
        throw;
    }
    FileOutput& output = *opened;
    // The armored form is text, and may go to a terminal like any text.
    if (encrypting && !options.armor && output.isTerminal()) {
        throw Failure(kExitFailure,
                      format(_("will not write an encrypted block to the terminal (%1); use -o "
                               "FILE, -a, or redirect standard output"),
                             {shownName(output.path(), FileRole::Output)}));
    }
    const DataForm data = options.text ? DataForm::Text : DataForm::AsIs;
    // What to do with the input, or why not. A named input is checked before the key is asked
    // for, so nobody types a key for the wrong file; standard input only after, since it may be
    // the very terminal the prompt reads.
    const auto check = [&]() -> std::optional<DecryptionForms> {
        const InputDecision decision =
            DecideInput(input, directionOf(options), data, options.force);
        if (decision.verdict != DecryptionChoice::Verdict::Go) {
            throw FileError(FileRole::Input, input.path(), decision.refusal);
        }
        if (encrypting) {
            return std::nullopt;
        }
        return decision.forms;
    };
    const bool namedInput = !file.input.empty();
    std::optional<DecryptionForms> forms;
    if (namedInput) {
        forms = check();
    }
    std::string keyText;
    try {
        keyText = key.get();
    } catch (const Failure& failure) {
        throw RunFailure(failure);
    }
    if (!namedInput) {
        // Typed data: without a word the tool would seem to hang.
        if (isatty(STDIN_FILENO) == 1) {
            std::fprintf(stderr, "kestrune-cli: %s\n",
                         _("reading standard input from the terminal; end it with Ctrl-D at the "
                           "start of a line"));
        }
        forms = check();
    }
    const EncryptionForms encryption{
        .block = options.armor ? BlockForm::Armored : BlockForm::Binary, .data = data};
    FileOutcome outcome;
    if (encrypting) {
        // The seed is drawn only now that there is something to encrypt.
        StreamEncryptor encryptor(keyText, NextSystemSeed());
        if (run) {
            run->encrypt(input, std::move(output), encryptor, encryption, &progress, report);
            return;
        }
        outcome = RunEncryption(input, output, encryptor, encryption, &progress);
    } else {
        StreamDecryptor decryptor(keyText);
        if (run) {
            // Said in the file's turn, after its result is in place.
            const std::filesystem::path name = input.path();
            run->decrypt(input, std::move(output), decryptor, *forms, &progress,
                         [&progress, report, name](const FileOutcome& done) {
                             if (done.armorUnchecked) {
                                 progress.clear();
                                 reportNote(uncheckedArmorNote(name));
                             }
                             if (done.keyLooksWrong) {
                                 progress.clear();
                                 warnIfKeyLooksWrong(done, name);
                             }
                             report(done);
                         });
            return;
        }
        outcome = RunDecryption(input, output, decryptor, *forms, &progress);
        if (outcome.status == FileOutcome::Status::Written && outcome.armorUnchecked) {
            progress.clear();
            reportNote(uncheckedArmorNote(input.path()));
        }
        progress.clear();
        warnIfKeyLooksWrong(outcome, file.input);
    }
    if (outcome.status == FileOutcome::Status::Failed) {
        if (outcome.error) {
            endQuietlyIfReaderGone(*outcome.error);
        }
        throw describeOutcomeOf(options, outcome);
    }
}

void reportFailure(const std::exception& error) {
    std::fprintf(stderr, "kestrune-cli: %s\n", error.what());
}

int runCipher(const Options& options) {
    const kestrune::RunPlan plan = planOf(options);
    KeyText key(options);
    // The results go to standard output when no file is named for them.
    const bool toStandardOutput =
        std::any_of(plan.files.begin(), plan.files.end(),
                    [](const kestrune::PlannedFile& file) { return file.target.empty(); });
    TerminalProgress progress(STDERR_FILENO, plan.files.size(),
                              toStandardOutput ? STDOUT_FILENO : -1);
    if (plan.files.size() == 1) {
        runFile(options, plan, plan.files.front(), key, progress);
        return kExitSuccess;
    }
    // Each failing file is one line, in the order of the files; the others still go through.
    int status = kExitSuccess;
    const auto reportFailed = [&](const Failure& failure) {
        progress.clear();
        reportFailure(failure);
        status = kExitFailure;
    };
    const kestrune::FileRun::Report report = [&](const kestrune::FileOutcome& outcome) {
        if (outcome.status == kestrune::FileOutcome::Status::Failed) {
            if (outcome.error) {
                endQuietlyIfReaderGone(*outcome.error);
            }
            reportFailed(describeOutcomeOf(options, outcome));
        }
    };
    kestrune::FileRun run;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        progress.startFile(i + 1);
        try {
            runFile(options, plan, plan.files[i], key, progress, &run, report);
        } catch (const RunFailure&) {
            run.finish();
            throw;
        } catch (const Failure& failure) {
            run.inTurn([&reportFailed, failure] { reportFailed(failure); });
        } catch (const kestrune::FileError& error) {
            run.inTurn([&reportFailed, error] {
                endQuietlyIfReaderGone(error);
                reportFailed(describeFileError(error));
            });
        }
    }
    run.finish();
    return status;
}

int runInfo(const Options& options) {
    int status = kExitSuccess;
    std::string text;
    JsonReport report;
    for (const std::string& path : options.inputs) {
        try {
            kestrune::FileInput input = path == "-" ? kestrune::FileInput::standardInput()
                                                    : kestrune::FileInput::open(path);
            const kestrune::BlockFacts facts = kestrune::ReadBlockFacts(input);
            if (!facts.isBlock()) {
                status = kExitFailure;
            }
            if (options.json) {
                report.add(factsJson(path, facts));
            } else {
                text +=
                    factsLine(path == "-" ? _("standard input") : kestrune::EscapedFileName(path),
                              facts) +
                    "\n";
            }
        } catch (const kestrune::FileError& error) {
            const Failure failure = describeFileError(error);
            reportFailure(failure);
            status = kExitFailure;
            if (options.json) {
                const EnglishWords english;
                report.add(FileErrorJson(path, describeFileError(error).what()));
            }
        }
    }
    print(options.json ? report.text() : text);
    return status;
}

int run(std::span<const char* const> arguments) {
    const Options options = parseOptions(arguments);
    switch (options.command) {
        case Command::Help:
            return print(alignColumns(_(kHelp)));
        case Command::Version:
            return print("kestrune-cli " KESTRUNE_VERSION "\n");
        case Command::Info:
            return runInfo(options);
        case Command::Recover:
            return runRecover(options);
        case Command::Encrypt:
        case Command::Decrypt:
            break;
    }
    return runCipher(options);
}

}  // namespace

int main(int argc, char** argv) {
    kestrune::ReserveStandardStreams();
    startTranslation();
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
