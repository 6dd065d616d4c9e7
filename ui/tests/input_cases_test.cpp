// The table of inputs to decrypt (testing/input_cases.h), run against the window's 文件解密: the
// open dialog names the input, the save dialog a new file, and the question is answered No, so
// that an input the window asks about writes nothing.

#include "testing/input_cases.h"

#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/scratch_folder.h"
#include "ui/file_commands.h"
#include "ui/tests/scripted_user.h"

using namespace kestrune;
using inputcases::Outcome;
using inputcases::Reason;

namespace {

// Part of the window's words for each reason.
QRegularExpression windowWords(Reason reason) {
    // Each reason maps to a fragment of the error the window shows, and the test only checks that
    // the first error contains it, so the pattern is matched as a substring and not against the
    // whole message.
    switch (reason) {
        case Reason::Empty:
            return QRegularExpression(QStringLiteral("是空的"));
        case Reason::TooShort:
            // Too few bytes for a block, or armor whose block is too short.
            return QRegularExpression(QStringLiteral("个字节，不是加密块|加密块太短"));
        case Reason::NotABlock:
            return QRegularExpression(QStringLiteral("这不是加密块"));
        case Reason::NoArmor:
            return QRegularExpression(QStringLiteral("也不含文本格式的加密块"));
        case Reason::DamagedArmor:
            return QRegularExpression(QStringLiteral("已损坏"));
        case Reason::None:
            break;
    }
    // Reason::None falls through to a pattern that matches only an empty string, so a Refused row
    // with no reason passes only if its error text is empty.
    return QRegularExpression(QStringLiteral("^$"));
}

// Reads the whole file as raw bytes. If the file cannot be opened, the stream yields nothing and
// the result is empty, so a missing output compares unequal to any non-empty expected data.
inputcases::Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

class InputCasesTest : public QObject {
    Q_OBJECT

private slots:
    // One row for each table entry, tagged with the entry's name and carrying only its index. The
    // test body builds the table again and picks the entry by that index.
    void endsAsTheTableSays_data() {
        QTest::addColumn<int>("index");
        const auto cases = inputcases::InputCases();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            QTest::newRow(cases[i].name.c_str()) << static_cast<int>(i);
        }
    }

    void endsAsTheTableSays() {
        QFETCH(int, index);
        const inputcases::InputCase row = inputcases::InputCases()[static_cast<std::size_t>(index)];
        testfiles::ScratchFolder folder;
        const std::filesystem::path input = folder.path() / "input";
        const std::filesystem::path output = folder.path() / "output";
        // Writes the row's content exactly as listed, with no text conversion, so the input file
        // holds the table's bytes.
        std::ofstream(input, std::ios::binary)
            .write(reinterpret_cast<const char*>(row.content.data()),
                   static_cast<std::streamsize>(row.content.size()));

        testing::ScriptedDialogs dialogs;
        testing::ScriptedUser user;  // answers No
        testing::ScriptedProgress progress;
        // Paths are converted from the platform's byte names, and the two answers are queued as
        // input first, then output.
        dialogs.answers << QFile::decodeName(input.c_str()) << QFile::decodeName(output.c_str());
        const FileCommandContext context{dialogs, user, progress};
        const FileCommandResult result =
            DecryptFileCommand(context, std::string(inputcases::kInputCaseKey));

        // Each outcome checks the result, the messages and the output file together. Decrypted
        // must write exactly row.data with no error. Asked must stop at one question and leave no
        // output. Refused must fail without asking and give one error whose text matches the
        // reason.
        switch (row.outcome) {
            case Outcome::Decrypted:
                QVERIFY2(user.errors.isEmpty(), qPrintable(user.errors.join(QLatin1Char('\n'))));
                QCOMPARE(result, FileCommandResult::Written);
                QVERIFY(readAll(output) == row.data);
                break;
            case Outcome::Asked:
                QCOMPARE(user.questions.size(), 1);
                QCOMPARE(result, FileCommandResult::Cancelled);
                QVERIFY(!std::filesystem::exists(output));
                break;
            case Outcome::Refused:
                QVERIFY(user.questions.isEmpty());
                QCOMPARE(result, FileCommandResult::Failed);
                QCOMPARE(user.errors.size(), 1);
                QVERIFY2(user.errors.first().contains(windowWords(row.reason)),
                         qPrintable(user.errors.first()));
                QVERIFY(!std::filesystem::exists(output));
                break;
        }
    }
};

QTEST_GUILESS_MAIN(InputCasesTest)
#include "input_cases_test.moc"
