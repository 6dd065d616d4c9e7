// The table of runs of several files (testing/run_cases.h), run against the window's commands:
// the files go to the folder the folder dialog answers, and a question about replacing is
// answered Yes, so that only the run's own rules can refuse it.

#include "testing/run_cases.h"

#include <QtTest>

#include "text/text_codec.h"
#include "ui/file_commands.h"
#include "ui/tests/scripted_user.h"

using namespace kestrune;

class RunCasesTest : public QObject {
    Q_OBJECT

private slots:
    // One row per table entry, tagged with the case's name; the row only carries the entry's
    // index.
    void endsAsTheTableSays_data() {
        QTest::addColumn<int>("index");
        const auto cases = runcases::RunCases();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            QTest::newRow(cases[i].name.c_str()) << static_cast<int>(i);
        }
    }

    void endsAsTheTableSays() {
        QFETCH(int, index);
        // The table is built again and the case is looked up by its index.
        const runcases::RunCase runCase = runcases::RunCases()[static_cast<std::size_t>(index)];
        runcases::RunRoot root;
        QStringList inputs;
        // prepare writes the inputs under the root and returns their native byte paths, which
        // decodeName turns into QStrings.
        for (const auto& input : runCase.prepare(root.path())) {
            inputs << QFile::decodeName(input.c_str());
        }
        // A snapshot of the tree before the run, so that CheckRun can tell what the run changed.
        const auto before = runcases::TakeTree(root.path());

        testing::ScriptedDialogs dialogs;
        testing::ScriptedUser user;
        testing::ScriptedProgress progress;
        dialogs.answers << QFile::decodeName((root.path() / runCase.folder).c_str());
        // The single reply is yes, for a question about replacing a file.
        user.replies << true;
        const FileCommandContext context{dialogs, user, progress};
        // Encryption uses a fixed seed callback, so what it writes is the same on every run.
        const FileCommandResult result = runCase.direction == runcases::Direction::Encrypt
                                             ? EncryptFileCommand(
                                                   context, "",
                                                   [] {
                                                       return BlockSeed{0x01020304u, 0x55u};
                                                   },
                                                   inputs)
                                             : DecryptFileCommand(context, "", inputs);

        // A refused run must fail with exactly one error message that contains the table's reason.
        if (runCase.refused) {
            QCOMPARE(result, FileCommandResult::Failed);
            QCOMPARE(user.errors.size(), 1);
            QVERIFY2(user.errors.first().contains(QString::fromStdString(runCase.windowReason)),
                     qPrintable(user.errors.first()));
        } else {
            QVERIFY2(user.errors.isEmpty(), qPrintable(user.errors.join(QLatin1Char('\n'))));
            QCOMPARE(result, FileCommandResult::Written);
        }
        // CheckRun lists each way the folder after the run differs from what the case expects;
        // QFAIL stops at the first.
        for (const std::string& problem : runcases::CheckRun(runCase, root.path(), before)) {
            QFAIL(problem.c_str());
        }
    }
};

// No widgets are created, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(RunCasesTest)
#include "run_cases_test.moc"
