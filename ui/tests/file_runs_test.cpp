// The file commands beyond one picked file: several files into a folder, the block check before
// decrypting, and files dropped on the window's buttons. Real files in a temporary folder; only
// the user is scripted.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <random>
#include <span>

#include "cipher/dynamic_cipher.h"
#include "command/file_transfer.h"
#include "text/text_codec.h"
#include "ui/file_commands.h"
#include "ui/file_dialog_service.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"
#include "ui/progress_feedback.h"
#include "ui/tests/scripted_user.h"
#include "ui/tests/test_files.h"

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// A fixed seed makes encryption repeatable, so encrypted() below gives the same bytes as the
// commands that receive this seed. failureInTheMiddle relies on that when it compares c's result
// with encrypted(data) byte for byte.
constexpr BlockSeed kSeed{0x01020304u, 0x55u};

// One scripted command run: dialog answers, question replies and progress are set on the members
// first, then encrypt, decrypt or run is called once, and the members are read afterwards to see
// what the command asked, reported and counted.
struct Run {
    ScriptedDialogs dialogs;
    ScriptedUser user;
    ScriptedProgress progress;
    // Declared after the three members it is built from, so they are already constructed when it
    // is initialized.
    FileCommandContext context{dialogs, user, progress};
    // Counts calls to the seed source. The tests expect one call per file that gets encrypted, and
    // none when the run ends before writing.
    int seeds = 0;

    // Empty inputs make the command ask the open dialog; given inputs skip it, as a drop does.
    FileCommandResult encrypt(const QStringList& inputs = {}) {
        return EncryptFileCommand(
            context, KeyTextFromUtf8("key"),
            [this] {
                ++seeds;
                return kSeed;
            },
            inputs);
    }
    FileCommandResult decrypt(const QStringList& inputs = {}) {
        return DecryptFileCommand(context, KeyTextFromUtf8("key"), inputs);
    }
    // Lets one data table cover both directions.
    FileCommandResult run(bool encrypting, const QStringList& inputs = {}) {
        return encrypting ? encrypt(inputs) : decrypt(inputs);
    }
};

// Mersenne Twister output is fixed for a given seed, so the same (size, seed) always gives the
// same bytes. Each test can therefore rebuild its expected contents instead of storing them.
QByteArray noise(qsizetype size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    // Never a block header by chance: the check would then pass.
    if (size >= 8) bytes[3] = 0;
    return bytes;
}

// A non-owning view, valid only while the QByteArray lives; every caller uses it inside a single
// call.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// Uses the same key text as Run and the fixed seed, so its result matches what the encrypt command
// writes.
QByteArray encrypted(const QByteArray& data) {
    const Bytes block = DynamicEncrypt(bytesOf(data), KeyTextFromUtf8("key"), [] { return kSeed; });
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(block.size()));
}

// Only for blocks made with the key text "key". nonBlockQuestion also applies it to plain noise,
// to get whatever decryption turns that data into.
QByteArray decrypted(const QByteArray& block) {
    const Bytes data = DynamicDecrypt(bytesOf(block), KeyTextFromUtf8("key"));
    return QByteArray(reinterpret_cast<const char*>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

}  // namespace

// Needed before FileCommandResult can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(FileCommandResult)

class FileRunsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and every data row. Replacing m_dir removes
    // the previous temporary folder with its files, so no case sees files from another.
    void init();

    void nonBlockQuestion_data();
    void nonBlockQuestion();
    void severalFilesIntoAFolder_data();
    void severalFilesIntoAFolder();
    void failureInTheMiddle_data();
    void failureInTheMiddle();
    void cancelInTheMiddle_data();
    void cancelInTheMiddle();
    void nonBlocksInARunAreSkipped();
    void sameNameTwiceInARun();
    void dropsOnEachButton_data();
    void dropsOnEachButton();
    void questionBoxDefaultsToNo();
    void qtDialogsForSeveralFilesAndAFolder();

private:
    // Every file a test makes lives under the current temporary folder.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void FileRunsTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Decrypting one file that is not a block asks first, before the save dialog; No writes nothing.
void FileRunsTest::nonBlockQuestion_data() {
    QTest::addColumn<bool>("isBlock");
    QTest::addColumn<QList<bool>>("replies");
    QTest::addColumn<FileCommandResult>("result");
    QTest::addColumn<QStringList>("events");

    const QStringList openSave{QStringLiteral("open"), QStringLiteral("save")};
    QTest::newRow("a block: no question")
        << true << QList<bool>{} << FileCommandResult::Written << openSave;
    QTest::newRow("not a block, Yes")
        << false << QList<bool>{true} << FileCommandResult::Written << openSave;
    QTest::newRow("not a block, No") << false << QList<bool>{false} << FileCommandResult::Cancelled
                                     << QStringList{QStringLiteral("open")};
}

void FileRunsTest::nonBlockQuestion() {
    QFETCH(bool, isBlock);
    QFETCH(QList<bool>, replies);
    QFETCH(FileCommandResult, result);
    QFETCH(QStringList, events);

    const QByteArray data = noise(5000, 7);
    const QString in = path(QStringLiteral("picked.bin"));
    const QString out = path(QStringLiteral("out.bin"));
    // A real block, or raw noise that must fail the block check.
    writeAll(in, isBlock ? encrypted(data) : data);
    // Gives the target known old bytes, so a refused run can be shown to have left it alone.
    writeAll(out, "old");

    Run run;
    // Consumed in order: the open dialog gets the input, the save dialog gets the target.
    run.dialogs.answers = {in, out};
    // One reply per question asked, in order; the block row asks nothing.
    run.user.replies = replies;
    QCOMPARE(run.decrypt(), result);
    QCOMPARE(run.dialogs.events, events);
    QCOMPARE(run.user.errors, QStringList{});
    if (isBlock) {
        QCOMPARE(run.user.questions, QStringList{});
        QCOMPARE(readAll(out), data);
        return;
    }
    QCOMPARE(run.user.questions.size(), 1);
    const QString& question = run.user.questions.first();
    // The question must name the picked file and contain both fixed phrases.
    for (const QString& part : {in, QStringLiteral("不是加密文件"), QStringLiteral("没有意义")}) {
        QVERIFY2(question.contains(part), qPrintable(question));
    }
    // With Yes, the noise is decrypted anyway and the output holds exactly what decrypted() makes
    // of it. With No, the target keeps "old".
    QCOMPARE(readAll(out), replies.first() ? decrypted(data) : QByteArray("old"));
    // The input is never changed, whatever the reply.
    QCOMPARE(readAll(in), data);
}

// Several files go into one folder under their own names; a folder where results would replace
// files asks once, naming how many.
void FileRunsTest::severalFilesIntoAFolder_data() {
    QTest::addColumn<bool>("encrypting");
    QTest::addColumn<QString>("folder");  // relative to the temporary folder; "." is the inputs'
    QTest::addColumn<QStringList>("existing");  // files already in that folder
    QTest::addColumn<QList<bool>>("replies");
    QTest::addColumn<QString>("question");  // a part of it; empty: no question
    QTest::addColumn<FileCommandResult>("result");

    for (const bool encrypting : {true, false}) {
        const char* command = encrypting ? "encrypt" : "decrypt";
        // Encrypted results are named with .kes added, so the inputs' own folder holds none of
        // them yet; decrypted results of inputs without .kes would replace the inputs.
        const QString existingName =
            encrypting ? QStringLiteral("b.txt.kes") : QStringLiteral("b.txt");
        QTest::addRow("%s: into an empty folder", command)
            << encrypting << QStringLiteral("out") << QStringList{} << QList<bool>{} << QString()
            << FileCommandResult::Written;
        if (encrypting) {
            QTest::addRow("%s: inputs' own folder", command)
                << encrypting << QStringLiteral(".") << QStringList{} << QList<bool>{} << QString()
                << FileCommandResult::Written;
        } else {
            QTest::addRow("%s: inputs' own folder, Yes", command)
                << encrypting << QStringLiteral(".") << QStringList{} << QList<bool>{true}
                << QStringLiteral("是这些文件所在的文件夹：结果会替换其中 3 个文件")
                << FileCommandResult::Written;
            QTest::addRow("%s: inputs' own folder, No", command)
                << encrypting << QStringLiteral(".") << QStringList{} << QList<bool>{false}
                << QStringLiteral("替换其中 3 个文件") << FileCommandResult::Cancelled;
        }
        QTest::addRow("%s: a folder with one of the names, Yes", command)
            << encrypting << QStringLiteral("out") << QStringList{existingName} << QList<bool>{true}
            << QStringLiteral("已有 1 个同名文件") << FileCommandResult::Written;
        QTest::addRow("%s: a folder with one of the names, No", command)
            << encrypting << QStringLiteral("out") << QStringList{existingName}
            << QList<bool>{false} << QStringLiteral("已有 1 个同名文件")
            << FileCommandResult::Cancelled;
    }
    QTest::newRow("encrypt: cancel the folder dialog")
        << true << QString() << QStringList{} << QList<bool>{} << QString()
        << FileCommandResult::Cancelled;
}

void FileRunsTest::severalFilesIntoAFolder() {
    QFETCH(bool, encrypting);
    QFETCH(QString, folder);
    QFETCH(QStringList, existing);
    QFETCH(QList<bool>, replies);
    QFETCH(QString, question);
    QFETCH(FileCommandResult, result);

    // The third name has a space and non-ASCII characters, so names are carried through as they
    // stand.
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                            QStringLiteral("文件 c.txt")};
    QStringList inputs;
    QList<QByteArray> contents;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray data = noise(1000 * (i + 1), static_cast<std::uint32_t>(i));
        contents << data;
        inputs << path(names[i]);
        // Decrypt rows need real blocks as inputs, so the data is encrypted first.
        writeAll(inputs.last(), encrypting ? data : encrypted(data));
    }
    // An empty folder column leaves target empty, which the scripted folder dialog returns as a
    // cancel.
    const QString target = folder.isEmpty() ? QString() : QDir(m_dir->path()).filePath(folder);
    if (!target.isEmpty()) QVERIFY(QDir().mkpath(target));
    for (const QString& name : existing) writeAll(QDir(target).filePath(name), "old");
    // Taken before the run, so a refused run can be shown to have created or removed nothing in
    // the folder.
    const QStringList before = listing(target.isEmpty() ? m_dir->path() : target);
    const auto resultName = [&](const QString& name) {
        return encrypting ? name + QStringLiteral(".kes") : name;
    };
    QList<QByteArray> old;
    // Keeps what each result path held before, for the rows that must leave it unchanged.
    for (const QString& name : names) old << readAll(QDir(target).filePath(resultName(name)));

    Run run;
    // The first answer is the open dialog's, with all three inputs joined by '|'; the second picks
    // the folder.
    run.dialogs.answers = {inputs.join(QLatin1Char('|')), target};
    run.user.replies = replies;
    QCOMPARE(run.run(encrypting), result);

    // No to replacing asks for another folder; cancelling that ends the command.
    QStringList events{QStringLiteral("open"), QStringLiteral("folder")};
    // After No, a second folder dialog opens; no answers are left for it, so it cancels.
    if (replies == QList<bool>{false}) events << QStringLiteral("folder");
    QCOMPARE(run.dialogs.events, events);
    // The folder dialog starts where the files are.
    QCOMPARE(run.dialogs.starts.last(), m_dir->path());
    QCOMPARE(run.user.errors, QStringList{});
    if (question.isEmpty()) {
        QCOMPARE(run.user.questions, QStringList{});
    } else {
        QCOMPARE(run.user.questions.size(), 1);
        QVERIFY2(run.user.questions.first().contains(question),
                 qPrintable(run.user.questions.first()));
    }
    // The progress display is closed whatever the outcome.
    QVERIFY(!run.progress.open);
    if (result != FileCommandResult::Written) {
        // A refused or cancelled row never starts progress or asks for a seed, so no file work
        // began.
        QCOMPARE(run.progress.begins, 0);
        QCOMPARE(run.seeds, 0);
        QCOMPARE(listing(target.isEmpty() ? m_dir->path() : target), before);
        for (qsizetype i = 0; i < names.size(); ++i) {
            QCOMPARE(readAll(QDir(target).filePath(resultName(names[i]))), old[i]);
        }
        return;
    }
    // One progress display for the run, every byte counted once.
    QCOMPARE(run.progress.begins, 1);
    // Each file is announced in turn, numbered from 1, out of a count of 3.
    QCOMPARE(run.progress.files, (QList<int>{1, 2, 3}));
    QCOMPARE(run.progress.lastCount, 3);
    // Inputs of 1000, 2000 and 3000 bytes give 6000. Decrypt inputs are blocks, and the 24 extra
    // expected means each block is 8 bytes longer than its data (3 × 8).
    QCOMPARE(run.progress.total, std::uint64_t(6000 + (encrypting ? 0 : 24)));
    QCOMPARE(run.progress.lastDone, run.progress.total);
    // One seed per encrypted file; decryption asks for none.
    QCOMPARE(run.seeds, encrypting ? 3 : 0);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray written = readAll(QDir(target).filePath(resultName(names[i])));
        QCOMPARE(encrypting ? decrypted(written) : written, contents[i]);
    }
}

// A file that fails in the middle of a run: the others are written, one message lists it.
void FileRunsTest::failureInTheMiddle_data() {
    QTest::addColumn<bool>("encrypting");
    // "<missing>" creates nothing at b, so the middle path does not exist at all.
    QTest::addColumn<QString>("middle");  // "<empty>", "<missing>", "<folder>"
    QTest::addColumn<QString>("reason");
    for (const bool encrypting : {true, false}) {
        const char* command = encrypting ? "encrypt" : "decrypt";
        QTest::addRow("%s: empty", command)
            << encrypting << QStringLiteral("<empty>") << QStringLiteral("文件是空的");
        QTest::addRow("%s: gone", command)
            << encrypting << QStringLiteral("<missing>") << QStringLiteral("不存在");
        QTest::addRow("%s: a folder", command)
            << encrypting << QStringLiteral("<folder>") << QStringLiteral("文件夹");
    }
    QTest::newRow("decrypt: too short")
        << false << QStringLiteral("<short>") << QStringLiteral("文件太短");
}

void FileRunsTest::failureInTheMiddle() {
    QFETCH(bool, encrypting);
    QFETCH(QString, middle);
    QFETCH(QString, reason);

    const QString a = path(QStringLiteral("a")), b = path(QStringLiteral("b")),
                  c = path(QStringLiteral("c"));
    const QByteArray data = noise(3000, 1);
    writeAll(a, encrypting ? data : encrypted(data));
    writeAll(c, encrypting ? data : encrypted(data));
    if (middle == QLatin1String("<empty>")) writeAll(b, {});
    // Eight bytes, a length the decrypt command rejects as too short. That is why this row has no
    // encrypt twin.
    if (middle == QLatin1String("<short>")) writeAll(b, "12345678");
    if (middle == QLatin1String("<folder>")) QVERIFY(QDir().mkdir(b));
    const QString out = path(QStringLiteral("out"));
    // An empty folder, so after the run it holds only what was written.
    QVERIFY(QDir().mkdir(out));

    Run run;
    // No replies are scripted: the target folder is empty, so no replace question may come.
    run.dialogs.answers = {QStringList{a, b, c}.join(QLatin1Char('|')), out};
    QCOMPARE(run.run(encrypting), FileCommandResult::Failed);
    QCOMPARE(run.user.questions, QStringList{});
    QCOMPARE(run.user.errors.size(), 1);
    const QStringList lines = run.user.errors.first().split(QLatin1Char('\n'));
    // One header line with the counts, then one line for the single failed file.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], encrypting ? QStringLiteral("3 个文件中有 1 个没有加密（已加密 2 个）：")
                                  : QStringLiteral("3 个文件中有 1 个没有解密（已解密 2 个）："));
    // The line for b starts with its quoted path and gives the case's reason.
    QVERIFY2(lines[1].startsWith(QStringLiteral("“%1”：").arg(b)) && lines[1].contains(reason),
             qPrintable(lines[1]));
    const QString suffix = encrypting ? QStringLiteral(".kes") : QString();
    // b leaves nothing behind in out, while a and c are both written.
    QCOMPARE(listing(out),
             (QStringList{QStringLiteral("a") + suffix, QStringLiteral("c") + suffix}));
    QCOMPARE(readAll(QDir(out).filePath(QStringLiteral("c") + suffix)),
             encrypting ? encrypted(data) : data);
}

// Cancel during the second of three files: the first stays written, the second's target keeps its
// old bytes, the third is not touched, and the closing message says so.
void FileRunsTest::cancelInTheMiddle_data() {
    QTest::addColumn<bool>("encrypting");
    QTest::newRow("encrypt") << true;
    QTest::newRow("decrypt") << false;
}

void FileRunsTest::cancelInTheMiddle() {
    QFETCH(bool, encrypting);
    // Each input is exactly three transfer chunks long. As plain data it is read in 3 chunks; as
    // an encrypted block it is slightly longer.
    const qsizetype size = 3 * qsizetype{kTransferChunkSize};
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QStringList resultNames;
    for (const QString& name : names)
        resultNames << (encrypting ? name + QStringLiteral(".kes") : name);
    QStringList inputs;
    QList<QByteArray> contents;
    const QString out = path(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    for (qsizetype i = 0; i < 3; ++i) {
        contents << noise(size, static_cast<std::uint32_t>(10 + i));
        inputs << path(names[i]);
        writeAll(inputs.last(), encrypting ? contents[i] : encrypted(contents[i]));
        // Contents "old a", "old b", "old c", so each target can be told apart afterwards.
        writeAll(QDir(out).filePath(resultNames[i]), "old " + names[i].toUtf8());
    }

    Run run;
    run.dialogs.answers = {inputs.join(QLatin1Char('|')), out};
    // All three targets exist, so one question about replacing them comes, and Yes lets the run
    // start.
    run.user.replies = {true};  // replace the three old files
    run.progress.cancelAt = 5;  // the first file takes 3 or 4 chunks, the second is under way
    QCOMPARE(run.run(encrypting), FileCommandResult::Cancelled);
    QVERIFY(!run.progress.open);
    // Progress announced files 1 and 2 only; file 3 never began.
    QCOMPARE(run.progress.files, (QList<int>{1, 2}));

    const QByteArray first = readAll(QDir(out).filePath(resultNames[0]));
    QCOMPARE(encrypting ? decrypted(first) : first, contents[0]);
    // The cancelled file's target still holds its old bytes, not a partial result.
    QCOMPARE(readAll(QDir(out).filePath(resultNames[1])), QByteArray("old b"));
    QCOMPARE(readAll(QDir(out).filePath(resultNames[2])), QByteArray("old c"));
    // No temporary or partial files are left in the folder.
    QCOMPARE(listing(out), resultNames);

    QCOMPARE(run.user.errors.size(), 1);
    const QStringList lines = run.user.errors.first().split(QLatin1Char('\n'));
    // A header, then a line for the cancelled file, then one for the untouched file.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("3 个文件中有 2 个")), qPrintable(lines[0]));
    // The cancelled file's line names both its input and the target that was kept as it was.
    QCOMPARE(lines[1], QStringLiteral("“%1”：已取消，“%2” 保持原样")
                           .arg(inputs[1], QDir(out).filePath(resultNames[1])));
    QCOMPARE(lines[2], QStringLiteral("“%1”：已取消，没有处理").arg(inputs[2]));
}

// In a run, files that are not blocks are skipped without a question each, and listed.
void FileRunsTest::nonBlocksInARunAreSkipped() {
    const QByteArray data = noise(2000, 3);
    const QString a = path(QStringLiteral("a.kes")), b = path(QStringLiteral("photo.jpg")),
                  c = path(QStringLiteral("c.kes"));
    writeAll(a, encrypted(data));
    writeAll(b, data);
    // Only b is plain data; a and c are real blocks.
    writeAll(c, encrypted(data));
    const QString out = path(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));

    Run run;
    run.dialogs.answers = {QStringList{a, b, c}.join(QLatin1Char('|')), out};
    // The run ends Failed because one file was skipped, even though the other two were written.
    QCOMPARE(run.decrypt(), FileCommandResult::Failed);
    QCOMPARE(run.user.questions, QStringList{});
    // Exactly one message in total, with the counts and the skipped file's line; no question is
    // asked per file.
    QCOMPARE(run.user.errors,
             QStringList{QStringLiteral("3 个文件中有 1 个没有解密（已解密 2 个）：\n“%1”："
                                        "看起来不是加密文件，已跳过")
                             .arg(b)});
    // Decryption drops the .kes suffix: a.kes becomes a and c.kes becomes c.
    QCOMPARE(listing(out), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    QCOMPARE(readAll(QDir(out).filePath(QStringLiteral("c"))), data);
}

// Two inputs of one name (dropped from a search, say) would write one target twice: the run is
// refused before anything is written.
void FileRunsTest::sameNameTwiceInARun() {
    QVERIFY(QDir().mkpath(path(QStringLiteral("x"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("y"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    // Same file name in two folders, so both results would land at out/report.txt.kes.
    const QString first = path(QStringLiteral("x/report.txt"));
    const QString second = path(QStringLiteral("y/report.txt"));
    writeAll(first, "first");
    writeAll(second, "second");

    Run run;
    // The inputs are passed in directly, so only the folder dialog is answered.
    run.dialogs.answers = {path(QStringLiteral("out"))};
    QCOMPARE(run.encrypt({first, second}), FileCommandResult::Failed);
    const QString target = path(QStringLiteral("out/report.txt.kes"));
    // The refusal comes before any writing, so the shared target is never created.
    QVERIFY(!QFile::exists(target));
    QCOMPARE(run.user.errors.size(), 1);
    QVERIFY2(
        run.user.errors.first().contains(
            QStringLiteral("“%1” 和 “%2” 的结果会写到同一个文件 “%3”").arg(first, second, target)),
        qPrintable(run.user.errors.first()));
}

// Files dropped on a button run its command on them, without the open dialog.
void FileRunsTest::dropsOnEachButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("events");

    const QStringList save{QStringLiteral("save")};
    const QStringList folder{QStringLiteral("folder")};
    // Buttons are found by object name, so the row names must match the window's.
    QTest::newRow("one file on 文件加密") << QStringLiteral("文件_加密") << 1 << save;
    QTest::newRow("one file on 文件解密") << QStringLiteral("文件_解密") << 1 << save;
    QTest::newRow("two files on 文件加密") << QStringLiteral("文件_加密") << 2 << folder;
    QTest::newRow("two files on 文件解密") << QStringLiteral("文件_解密") << 2 << folder;
}

void FileRunsTest::dropsOnEachButton() {
    QFETCH(QString, button);
    QFETCH(int, files);
    QFETCH(QStringList, events);
    // Any other button name means the decrypt button.
    const bool encrypting = button == QStringLiteral("文件_加密");

    const QByteArray data = noise(4000, 5);
    QList<QUrl> urls;
    QStringList inputs;
    for (int i = 0; i < files; ++i) {
        inputs << path(QStringLiteral("in%1.bin").arg(i));
        writeAll(inputs.last(), encrypting ? data : encrypted(data));
        urls << QUrl::fromLocalFile(inputs.last());
    }
    const QString out = path(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));

    auto* dialogs = new ScriptedDialogs;
    // One dropped file leads to a save dialog answered with a file path; several lead to a folder
    // dialog answered with out.
    dialogs->answers = {files == 1 ? QDir(out).filePath(QStringLiteral("in0.bin")) : out};
    MainWindow window([] { return kSeed; }, dialogs);
    window.show();
    // Every line edit gets "key", the key text encrypted() and decrypted() use, so the results can
    // be checked.
    for (auto* keyBox : window.findChildren<QLineEdit*>()) keyBox->setText(QStringLiteral("key"));
    auto* target = window.findChild<QPushButton*>(button);
    QVERIFY(target != nullptr);

    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    // While files are dragged over it, the button shows as pressed.
    QVERIFY(target->isDown());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    // The drop is taken as a copy, so the dropped files stay where they are.
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // The pressed look ends with the drop.
    QVERIFY(!target->isDown());

    // The command does not run inside the drop event, so this polls the event loop until the
    // results appear in out.
    QTRY_COMPARE(listing(out).size(), files);
    QCOMPARE(dialogs->events, events);
    if (files == 1) {
        // As if picked: the save dialog starts at the dropped file.
        QCOMPARE(dialogs->starts, inputs);
    }
    for (int i = 0; i < files; ++i) {
        // Several files are named as runs name them; one file is saved where the dialog says.
        const QString suffix = encrypting && files > 1 ? QStringLiteral(".kes") : QString();
        const QByteArray result =
            readAll(QDir(out).filePath(QStringLiteral("in%1.bin").arg(i) + suffix));
        QCOMPARE(encrypting ? decrypted(result) : result, data);
    }
}

void FileRunsTest::questionBoxDefaultsToNo() {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kestrune动态加解密 v1.0"));
    MessageBoxSink sink(&window);
    QString yes, no, text;
    bool noIsDefault = false;
    // The zero-time timer fires once the message box's own event loop is running, so it finds the
    // box as the active modal widget.
    QTimer::singleShot(0, &window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        // Pressing Return takes the default button, so the false result below proves No is the
        // default.
        QTest::keyClick(box, Qt::Key_Return);  // Enter takes the default
    });
    QVERIFY(!sink.askYesNo(QStringLiteral("仍然要解密吗？")));
    QCOMPARE(text, QStringLiteral("仍然要解密吗？"));
    QCOMPARE(yes, QStringLiteral("是"));
    QCOMPARE(no, QStringLiteral("否"));
    QVERIFY(noIsDefault);
}

// The real Qt dialogs behind the seams: several files at once, and a folder.
void FileRunsTest::qtDialogsForSeveralFilesAndAFolder() {
    const QString a = path(QStringLiteral("a")), b = path(QStringLiteral("b"));
    writeAll(a, "a");
    writeAll(b, "b");
    QWidget window;
    QtFileDialogService service(&window);
    // Value-initialized, so a dialog that never appears leaves a mode that fails the comparisons.
    QFileDialog::FileMode openMode{}, folderMode{};
    QString folderStart;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        openMode = dialog->fileMode();
        // Both quoted names are resolved in the dialog's current folder, which setFileName(a)
        // below places at the temporary folder.
        dialog->selectFile(QStringLiteral("\"a\" \"b\""));
        static_cast<QDialog*>(dialog)->accept();
    });
    // Sets where the dialogs open; it must come before showOpenMany.
    service.setFileName(a);
    QCOMPARE(service.showOpenMany(), (QStringList{a, b}));
    QCOMPARE(openMode, QFileDialog::ExistingFiles);
    // Picking several files leaves the service's remembered file name as it was.
    QCOMPARE(service.fileName(), a);

    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        folderMode = dialog->fileMode();
        folderStart = dialog->directory().absolutePath();
        dialog->reject();
    });
    QCOMPARE(service.showFolder(), QString());
    QCOMPARE(folderMode, QFileDialog::Directory);
    // The folder dialog opens in the folder of the remembered file a.
    QCOMPARE(folderStart, m_dir->path());
    // A rejected folder dialog returns an empty path and leaves the file name unchanged.
    QCOMPARE(service.fileName(), a);
}

// QTEST_MAIN creates the QApplication that the widgets, dialogs and message boxes here need.
QTEST_MAIN(FileRunsTest)
#include "file_runs_test.moc"
