// The window's file commands when a name is taken while they run: a file or a link made under a
// result's name after the run was planned is kept, never replaced, and the message says so; the
// inputs keep their bytes. The tool's side of this is app/cli/tests/cli_name_taking_test.cpp.

#include <unistd.h>

#include <QtTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "testing/scratch_folder.h"
#include "ui/file_commands.h"
#include "ui/file_dialog_service.h"
#include "ui/local_file_name.h"
#include "ui/message_sink.h"
#include "ui/progress_feedback.h"
#include "ui/tests/scripted_user.h"

using namespace kestrune;
using kestrune::testfiles::Bytes;
using kestrune::testfiles::bytesOf;
using kestrune::testfiles::patternBytes;
using kestrune::testfiles::readBytes;
using kestrune::testfiles::ScratchFolder;
using kestrune::testfiles::writeBytes;
using kestrune::testing::ScriptedDialogs;
using kestrune::testing::ScriptedUser;

namespace fs = std::filesystem;

namespace {

// Runs meanwhile once, when the first piece of the first result has been written.
class HookedProgress final : public ProgressFeedback {
public:
    std::function<void()> meanwhile;
    void begin(const QString&, std::uint64_t) override {}
    bool advance(std::uint64_t) override {
        if (meanwhile) {
            std::exchange(meanwhile, nullptr)();
        }
        return true;
    }
    void setStage(const QString&) override {}
    void end() override {}
};

enum class Made { File, LinkToInput };

}  // namespace

class NameTakingTest : public QObject {
    Q_OBJECT

private slots:
    void nameTakenMeanwhileIsKept_data() {
        QTest::addColumn<bool>("several");
        QTest::addColumn<int>("made");
        // One file: the name is taken after the output was opened, before its commit. Several:
        // during the first file, before the second's output is opened.
        QTest::newRow("one file, a file made meanwhile") << false << int(Made::File);
        QTest::newRow("one file, a link to the input made meanwhile")
            << false << int(Made::LinkToInput);
        QTest::newRow("several files, a file made meanwhile") << true << int(Made::File);
        QTest::newRow("several files, a link to an input made meanwhile")
            << true << int(Made::LinkToInput);
    }

    void nameTakenMeanwhileIsKept() {
        QFETCH(bool, several);
        QFETCH(int, made);
        ScratchFolder folder;
        fs::create_directory(folder.file("out"));
        const Bytes dataA = patternBytes(300000, 1);
        const Bytes dataB = patternBytes(3000, 2);
        writeBytes(folder.file("a"), dataA);
        writeBytes(folder.file("b"), dataB);
        const std::string taken = several ? folder.file("out/b.kes") : folder.file("out/a.kes");

        ScriptedDialogs dialogs;
        QStringList inputs;
        if (several) {
            inputs = {FileNameFromBytes(folder.file("a")), FileNameFromBytes(folder.file("b"))};
            dialogs.answers = {FileNameFromBytes(folder.file("out"))};
        } else {
            dialogs.answers = {FileNameFromBytes(folder.file("a")), FileNameFromBytes(taken)};
        }
        ScriptedUser messages;
        HookedProgress progress;
        progress.meanwhile = [&] {
            if (static_cast<Made>(made) == Made::File) {
                writeBytes(taken, bytesOf("made meanwhile"));
            } else {
                fs::create_symlink(several ? "../b" : "../a", taken);
            }
        };
        const FileCommandContext context{dialogs, messages, progress};
        const FileCommandResult result = EncryptFileCommand(
            context, "",
            [] {
                return BlockSeed{7, 9};
            },
            inputs);

        QCOMPARE(result, FileCommandResult::Failed);
        QCOMPARE(messages.errors.size(), 1);
        QVERIFY2(messages.errors.front().contains(QStringLiteral("在此期间出现了同名的文件")) ||
                     messages.errors.front().contains(QStringLiteral("输入文件本身")),
                 qPrintable(messages.errors.front()));
        QVERIFY(readBytes(folder.file("a")) == dataA);
        QVERIFY(readBytes(folder.file("b")) == dataB);
        if (static_cast<Made>(made) == Made::File) {
            QVERIFY(readBytes(taken) == bytesOf("made meanwhile"));
        } else {
            QVERIFY(fs::is_symlink(taken));
        }
        const std::set<std::string> expected =
            several ? std::set<std::string>{"a.kes", "b.kes"} : std::set<std::string>{"a.kes"};
        QCOMPARE(folder.entries(folder.file("out")), expected);
        if (several) {
            QVERIFY(DynamicDecrypt(readBytes(folder.file("out/a.kes")), "") == dataA);
        }
    }
};

QTEST_GUILESS_MAIN(NameTakingTest)
#include "name_taking_test.moc"
