// The file-safety table run against the window's file commands through their seams: scripted
// dialogs, collected messages, and a progress whose hook acts in the middle of the transfer. Each
// case runs in a child process, so that a signal can end it and an unprivileged case can drop to
// nobody; the parent then looks at what is left on disk.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command/file_transfer.h"
#include "platform/file_output.h"
#include "platform/file_output_seam.h"
#include "testing/file_safety_cases.h"
#include "ui/file_commands.h"
#include "ui/file_dialog_service.h"
#include "ui/local_file_name.h"
#include "ui/message_sink.h"
#include "ui/progress_feedback.h"

using namespace kestrune;
using namespace kestrune::filesafety;

namespace {

constexpr BlockSeed kFixedSeed{0x5A3C9F17u, 0x6Bu};

// Answers the open dialog with the input and the save dialog with the target.
class ScriptedDialogs final : public FileDialogService {
public:
    QStringList answers;

protected:
    QString ask(Mode, const QString&) override {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

class CollectedMessages final : public MessageSink {
public:
    std::vector<std::string> texts;
    void showError(const QString& text) override { texts.push_back(text.toStdString()); }
    // The inputs are not blocks: this table is about the files, so decrypt them anyway.
    bool askYesNo(const QString&) override { return true; }
};

// Runs afterFirstChunk once, when the first chunk of the result has been written.
class HookedProgress final : public ProgressFeedback {
public:
    std::function<void()> afterFirstChunk;
    bool hookRan = false;

    void begin(const QString&, std::uint64_t) override {}
    bool advance(std::uint64_t) override {
        if (afterFirstChunk && !hookRan) {
            hookRan = true;
            afterFirstChunk();
        }
        return true;
    }
    void setStage(const QString&) override {}
    void end() override {}
};

const std::vector<FileSafetyCase>& cases() {
    static const std::vector<FileSafetyCase> all = FileSafetyCases();
    return all;
}

// What the child reports: the command's result, a problem of the run itself, the messages.
struct CommandEnd {
    int exitStatus = -1;   // of the child; -1 when a signal ended it
    int signalNumber = 0;  // the signal that ended it
    std::vector<std::string> fields;
};

[[noreturn]] void runCommandAndReport(const FileSafetyCase& testCase, const Workspace& workspace,
                                      bool namedTemporary, int reportFd) {
    const auto report = [&](const std::string& field) {
        // Each field ends with its NUL. A lost report shows as a missing field in the parent.
        if (::write(reportFd, field.c_str(), field.size() + 1) < 0) {
            ::_exit(1);
        }
    };
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (testCase.fileSizeLimit > 0) {
        const rlimit limit{testCase.fileSizeLimit, testCase.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (testCase.unprivileged) {
        const gid_t group = UnprivilegedGroup();
        const uid_t user = UnprivilegedUser();
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(user, user, user) != 0) {
            report("-");
            report(std::string("cannot become nobody: ") + std::strerror(errno));
            ::_exit(0);
        }
    }
    // As the window's main() does.
    FileOutput::installSignalHandlers();
    ::umask(kCommandUmask);
    UseNamedTemporariesForTesting(namedTemporary);

    ScriptedDialogs dialogs;
    // As the window's own drop and command line give them: names that are not UTF-8 too.
    dialogs.answers = {FileNameFromBytes(workspace.input.native()),
                       FileNameFromBytes(workspace.target.native())};
    CollectedMessages messages;
    HookedProgress progress;
    std::string problem;
    if (testCase.midTransfer == MidTransfer::Signal) {
        progress.afterFirstChunk = [&] { ::raise(testCase.signalNumber); };
    } else if (testCase.midTransfer != MidTransfer::Nothing) {
        progress.afterFirstChunk = [&] { problem = ChangeInput(testCase, workspace); };
    }
    const FileCommandContext context{dialogs, messages, progress};
    const FileCommandResult result =
        testCase.direction == Direction::Encrypt
            ? EncryptFileCommand(context, "", [] { return kFixedSeed; })
            : DecryptFileCommand(context, "");
    if (testCase.midTransfer != MidTransfer::Nothing && !progress.hookRan) {
        problem = "the command ended before its first chunk was written";
    }
    report(std::to_string(static_cast<int>(result)));
    report(problem);
    for (const std::string& text : messages.texts) {
        report(text);
    }
    ::_exit(0);
}

CommandEnd runInChild(const FileSafetyCase& testCase, const Workspace& workspace,
                      bool namedTemporary) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        qFatal("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        qFatal("fork failed");
    }
    if (pid == 0) {
        ::close(ends[0]);
        runCommandAndReport(testCase, workspace, namedTemporary, ends[1]);
    }
    ::close(ends[1]);
    std::string report;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            report.append(chunk, static_cast<std::size_t>(got));
        }
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    CommandEnd end;
    if (WIFEXITED(status)) {
        end.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signalNumber = WTERMSIG(status);
    }
    for (std::size_t start = 0; start < report.size();) {
        const std::size_t stop = report.find('\0', start);
        end.fields.push_back(report.substr(start, stop - start));
        start = stop == std::string::npos ? report.size() : stop + 1;
    }
    return end;
}

QString joined(const std::vector<std::string>& problems) {
    QString text;
    for (const std::string& problem : problems) {
        text += QStringLiteral("\n  ") + QString::fromStdString(problem);
    }
    return text;
}

}  // namespace

class FileSafetyTest : public QObject {
    Q_OBJECT

private slots:
    void targetAndFolderAsPromised_data();
    void targetAndFolderAsPromised();
};

void FileSafetyTest::targetAndFolderAsPromised_data() {
    QTest::addColumn<int>("index");
    // Each case also with the named temporary that stands in for the unnamed file where a file
    // system has none: then it is the signal handler that must leave nothing behind.
    QTest::addColumn<bool>("namedTemporary");
    for (const bool named : {false, true}) {
        for (std::size_t i = 0; i < cases().size(); ++i) {
            QTest::addRow("%s%s", cases()[i].name.c_str(), named ? " (named temporary)" : "")
                << static_cast<int>(i) << named;
        }
    }
}

void FileSafetyTest::targetAndFolderAsPromised() {
    QFETCH(int, index);
    QFETCH(bool, namedTemporary);
    const FileSafetyCase& testCase = cases()[static_cast<std::size_t>(index)];
    if (namedTemporary && testCase.signalNumber == SIGKILL) {
        QSKIP(
            "no handler runs on SIGKILL, so a named temporary stays; only the unnamed file "
            "leaves nothing");
    }
    if (namedTemporary && !testCase.notWithNamedTemporary.empty()) {
        QSKIP(testCase.notWithNamedTemporary.c_str());
    }
    if (!testCase.notInWindow.empty()) {
        QSKIP(testCase.notInWindow.c_str());
    }
    if (testCase.unprivileged && ::geteuid() != 0) {
        QSKIP("only root can run the command as nobody");
    }
    Workspace workspace;
    // The hook acts after the first chunk, so a few chunks are enough, and quick under the
    // sanitizers too.
    workspace.midTransferInputSize = 4 * kTransferChunkSize + 5;
    if (const auto reason = testCase.prepare(workspace)) {
        QSKIP(reason->c_str());
    }
    const Snapshot before = TakeSnapshot(workspace);

    const CommandEnd end = runInChild(testCase, workspace, namedTemporary);

    if (testCase.ending == Ending::Killed) {
        QCOMPARE(end.signalNumber, testCase.signalNumber);
    } else {
        QCOMPARE(end.signalNumber, 0);
        QCOMPARE(end.exitStatus, 0);
        QVERIFY2(end.fields.size() >= 2, "the command's child reported nothing");
        QVERIFY2(end.fields[1].empty(), end.fields[1].c_str());
        const std::vector<std::string> messages(end.fields.begin() + 2, end.fields.end());
        if (testCase.ending == Ending::Written) {
            QCOMPARE(QString::fromStdString(end.fields[0]),
                     QString::number(static_cast<int>(FileCommandResult::Written)));
            QCOMPARE(joined(messages), QString());
        } else {
            QCOMPARE(QString::fromStdString(end.fields[0]),
                     QString::number(static_cast<int>(FileCommandResult::Failed)));
            QCOMPARE(joined(CheckWindowMessages(testCase, workspace, messages)), QString());
        }
    }
    QCOMPARE(joined(CheckFiles(testCase, workspace, before)), QString());
}

QTEST_GUILESS_MAIN(FileSafetyTest)
#include "file_safety_test.moc"
