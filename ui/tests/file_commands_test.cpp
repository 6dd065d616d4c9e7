// The file commands run for real on files in a temporary folder; only the user is scripted: the
// file dialog answers from a list, messages are collected, and the progress can cancel.

#include "ui/file_commands.h"

#include <sys/mount.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <span>

#include "cipher/dynamic_cipher.h"
#include "command/file_transfer.h"
#include "command/system_seed.h"
#include "text/text_codec.h"
#include "ui/file_dialog_service.h"
#include "ui/message_sink.h"
#include "ui/progress_feedback.h"
#include "ui/tests/test_files.h"

using namespace kestrune;

namespace {

// Runs EncryptFileCommand and DecryptFileCommand on real files in a fresh QTemporaryDir for each
// test function, while the user side is scripted. User bundles scripted dialogs, collected
// messages and scripted progress into one FileCommandContext, and keeps one event list so tests
// can check the order of dialogs and seed draws. Data rows write paths with a "<dir>" placeholder,
// and the test function resolves it against the current folder. failingDisk mounts a small tmpfs
// inside that folder, and cleanup detaches it before the folder is removed. The last tests drive
// the real Qt file dialog service, progress dialog and message box through zero-delay timers.
// kFixedSeed makes every encryption reproducible, so roundTrip can compare the command's output
// with the whole-buffer cipher given the same seed.
constexpr BlockSeed kFixedSeed{0x5A3C9F17u, 0x6Bu};

// Answers each show with the next scripted path; an empty answer cancels.
class ScriptedDialogs final : public FileDialogService {
public:
    // One record per ask() call, kept in call order; remembersOneFileName compares them against
    // the expected mode and start path.
    struct Shown {
        Mode mode;
        QString startPath;
    };
    // Answers are taken from the front, one per dialog. Once the list is empty, ask() returns an
    // empty QString, which the command treats as a cancel.
    QStringList answers;
    QList<Shown> shown;
    // Optional shared log. User points it at its own events so dialog shows and seed draws land in
    // one ordered list.
    QStringList* events = nullptr;

protected:
    // Records the show before answering, so cancelled dialogs also appear in shown and events.
    QString ask(Mode mode, const QString& startPath) override {
        shown.append({mode, startPath});
        if (events) {
            events->append(mode == Mode::Open ? QStringLiteral("open") : QStringLiteral("save"));
        }
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

// Keeps error texts instead of showing them. The tests expect exactly one text when something
// failed and none otherwise.
class CollectedMessages final : public MessageSink {
public:
    QStringList texts;
    QStringList questions;
    void showError(const QString& text) override { texts.append(text); }
    // Goes on when asked: these tests decrypt noise on purpose. The question itself is tested
    // in file_runs_test.
    bool askYesNo(const QString& question) override {
        questions.append(question);
        return true;
    }
};

// Cancels on the cancelAfter-th chunk when cancelAfter > 0.
class ScriptedProgress final : public ProgressFeedback {
public:
    // With cancelAfter 2, the first advance sees chunks 1 and returns true, and the second sees
    // chunks 2 and returns false. Zero or less never cancels.
    int cancelAfter = 0;
    // Called with the running chunk count before the return value is decided, so a test can change
    // the input file between chunks.
    std::function<void(int chunk)> afterChunk;
    int chunks = 0;
    std::uint64_t total = 0;
    std::uint64_t lastDone = 0;
    // begin() asserts it is false and end() clears it. The tests check it is false after each
    // command, so a command that began progress must also end it.
    bool open = false;

    void begin(const QString&, std::uint64_t totalBytes) override {
        QVERIFY(!open);
        open = true;
        total = totalBytes;
    }
    bool advance(std::uint64_t doneBytes) override {
        // QVERIFY returns without a value on failure, which would not compile inside this bool
        // function, so the check runs inside a void lambda.
        [&] { QVERIFY(open); }();
        ++chunks;
        lastDone = doneBytes;
        if (afterChunk) {
            afterChunk(chunks);
        }
        // Returning false asks the command to stop.
        return cancelAfter <= 0 || chunks < cancelAfter;
    }
    void setStage(const QString&) override {}
    void end() override { open = false; }
};

// One user at the window: dialogs, messages, progress and the seed draws, with the order in
// which dialogs and draws happened.
struct User {
    // Holds "open", "seed" and "save" entries, in the order the command reached them.
    QStringList events;
    ScriptedDialogs dialogs;
    CollectedMessages messages;
    ScriptedProgress progress;
    // Built from the three members declared above it, which therefore exist when it is
    // constructed.
    FileCommandContext context{dialogs, messages, progress};

    // Links the dialog log to events; every show from now on is recorded there.
    User() { dialogs.events = &events; }

    // An empty SeedSource falls back to kFixedSeed. The wrapper logs "seed" at the moment the
    // command draws, so an encrypt run that reaches the save dialog yields open, seed, save.
    FileCommandResult encrypt(const QString& key, SeedSource seeds = {}) {
        if (!seeds) {
            seeds = [] { return kFixedSeed; };
        }
        // The key goes through KeyTextFromUtf8 as UTF-8 bytes; roundTrip converts it the same way
        // for DynamicEncrypt.
        return EncryptFileCommand(context, KeyTextFromUtf8(key.toStdString()), [&] {
            events.append(QStringLiteral("seed"));
            return seeds();
        });
    }
    FileCommandResult decrypt(const QString& key) {
        return DecryptFileCommand(context, KeyTextFromUtf8(key.toStdString()));
    }
    // Any command text other than "encrypt" runs a decrypt.
    FileCommandResult run(const QString& command, const QString& key) {
        return command == QLatin1String("encrypt") ? encrypt(key) : decrypt(key);
    }
};

// The generator is seeded with the size, so equal sizes give identical bytes on every call and
// every run. Each byte is the low 8 bits of one 32-bit draw.
QByteArray noise(qsizetype size) {
    std::mt19937 generator(static_cast<std::uint32_t>(size));
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// A view over the array's own storage without copying; it is only valid while bytes is alive and
// unchanged.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// Copies the cipher's Bytes into a QByteArray so QCOMPARE can print both sides.
QByteArray toQByteArray(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// Lets FileCommandResult be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(FileCommandResult)

class FileCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stopsWithoutWriting_data();
    void stopsWithoutWriting();
    void roundTrip_data();
    void roundTrip();
    void inputChangingWhileReadFails_data();
    void inputChangingWhileReadFails();
    void encryptionsOfOneFileDiffer();
    void remembersOneFileName();
    void failingDisk_data();
    void failingDisk();
    void progressDialogCancelStopsCommand();
    void qtDialogs_data();
    void qtDialogs();
    void messageBoxSpeaksChinese();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Replaces every "<dir>" in the text with the path of the current temporary folder. Rows store
    // paths with the placeholder, and the test function resolves them.
    QString resolve(QString text) const {
        return text.replace(QLatin1String("<dir>"), m_dir->path());
    }
    QStringList resolve(QStringList texts) const {
        for (QString& text : texts) {
            text = resolve(text);
        }
        return texts;
    }

    // Recreated by init before each test function and deleted by cleanup afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Set only after failingDisk mounted tmpfs successfully, so cleanup never tries to unmount
    // something it did not mount.
    QString m_mountPoint;
};

void FileCommandsTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void FileCommandsTest::cleanup() {
    if (!m_mountPoint.isEmpty()) {
        // MNT_DETACH unmounts lazily, so the call succeeds even while the mount is busy. The
        // folder below can then be removed.
        QVERIFY2(umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH) == 0,
                 std::strerror(errno));
        m_mountPoint.clear();
    }
    m_dir.reset();
}

// Every way a command ends without writing: the input and an older target keep their bytes,
// nothing new appears in the folder, and a message comes exactly when something went wrong.
void FileCommandsTest::stopsWithoutWriting_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("input");  // "<missing>" and "<folder>" make no file
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("answers");
    // A value of 0 never cancels. A value of N makes the Nth advance return false.
    QTest::addColumn<int>("cancelAfterChunks");
    // "seed" appears only in encrypt rows that get past the open dialog.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<FileCommandResult>("result");
    QTest::addColumn<QStringList>("messageParts");  // all in the one message; empty: no message

    const QString in = QStringLiteral("<dir>/in.bin");
    const QString out = QStringLiteral("<dir>/out.bin");
    const QStringList openOnly{QStringLiteral("open")};
    const QStringList openAndSave{QStringLiteral("open"), QStringLiteral("save")};
    const QStringList openSeedSave{QStringLiteral("open"), QStringLiteral("seed"),
                                   QStringLiteral("save")};
    const QByteArray some("some content");
    // Three chunks, so a cancel on chunk 2 stops the transfer before its end.
    const QByteArray threeChunks = noise(3 * qsizetype{kTransferChunkSize});
    const auto cancelled = FileCommandResult::Cancelled;
    const auto failed = FileCommandResult::Failed;

    for (const QString& command : {QStringLiteral("encrypt"), QStringLiteral("decrypt")}) {
        const bool encrypt = command == QLatin1String("encrypt");
        // Prefixes each row name with the command, for example "decrypt: empty file". It returns a
        // pointer so the row can be filled with *row(...) <<.
        const auto row = [&](const char* name) {
            return &QTest::addRow("%s: %s", qPrintable(command), name);
        };
        *row("cancel at open") << command << in << some << QStringList{QString()} << 0 << openOnly
                               << cancelled << QStringList{};
        *row("empty file") << command << in << QByteArray() << QStringList{in} << 0 << openOnly
                           << failed << QStringList{in, QStringLiteral("是空的")};
        *row("missing file") << command << QStringLiteral("<missing>") << QByteArray()
                             << QStringList{in} << 0 << openOnly << failed
                             << QStringList{QStringLiteral("无法打开文件"), in,
                                            QStringLiteral("不存在")};
        *row("folder as input") << command << QStringLiteral("<folder>") << QByteArray()
                                << QStringList{in} << 0 << openOnly << failed
                                << QStringList{in, QStringLiteral("文件夹")};
        // Decrypted: bytes that are not text, which the question lets through (text without an
        // armored block is refused before any dialog).
        const QByteArray input = encrypt ? some : noise(64);
        *row("cancel at save") << command << in << input << QStringList{in, QString()} << 0
                               << (encrypt ? openSeedSave : openAndSave) << cancelled
                               << QStringList{};
        *row("target folder missing")
            << command << in << input << QStringList{in, QStringLiteral("<dir>/no/out.bin")} << 0
            << (encrypt ? openSeedSave : openAndSave) << failed
            << QStringList{QStringLiteral("无法写入文件"), QStringLiteral("<dir>/no/out.bin"),
                           QStringLiteral("不存在")};
        *row("cancel during progress")
            << command << in << threeChunks << QStringList{in, out} << 2
            << (encrypt ? openSeedSave : openAndSave) << cancelled << QStringList{};
    }
    // Decrypt-only rows: very short inputs fail right after the open dialog, and the message must
    // quote the path and the byte count.
    QTest::newRow("decrypt: 8 bytes")
        << QStringLiteral("decrypt") << in << QByteArray(8, 'x') << QStringList{in} << 0 << openOnly
        << failed << QStringList{in, QStringLiteral("只有 8 个字节")};
    QTest::newRow("decrypt: 1 byte")
        << QStringLiteral("decrypt") << in << QByteArray(1, 'x') << QStringList{in} << 0 << openOnly
        << failed << QStringList{in, QStringLiteral("只有 1 个字节")};
    // Text that is not an encrypted block is refused before any save dialog, unlike the noise used
    // in the encrypt/decrypt rows above.
    QTest::newRow("decrypt: text without an armored block")
        << QStringLiteral("decrypt") << in << some << QStringList{in} << 0 << openOnly << failed
        << QStringList{in, QStringLiteral("也不含文本格式的加密块")};
}

void FileCommandsTest::stopsWithoutWriting() {
    QFETCH(QString, command);
    QFETCH(QString, input);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, answers);
    QFETCH(int, cancelAfterChunks);
    QFETCH(QStringList, events);
    QFETCH(FileCommandResult, result);
    QFETCH(QStringList, messageParts);

    // Written before the command, so any write to out.bin would show up as changed bytes.
    const QByteArray oldTarget("the old target\n");
    writeAll(path(QStringLiteral("out.bin")), oldTarget);
    // "<folder>" turns in.bin into a directory and "<missing>" leaves it absent, while the
    // scripted answer still names <dir>/in.bin.
    if (input == QLatin1String("<folder>")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("in.bin")));
    } else if (input != QLatin1String("<missing>")) {
        writeAll(resolve(input), content);
    }
    // A snapshot taken after setup, so a leftover temporary file or a new target shows up as a
    // difference.
    const QStringList before = listing(m_dir->path());

    User user;
    user.dialogs.answers = resolve(answers);
    user.progress.cancelAfter = cancelAfterChunks;
    QCOMPARE(user.run(command, QStringLiteral("key")), result);

    QCOMPARE(user.events, events);
    // Whatever the exit path, progress that began must have ended.
    QVERIFY(!user.progress.open);
    QCOMPARE(listing(m_dir->path()), before);
    QCOMPARE(readAll(path(QStringLiteral("out.bin"))), oldTarget);
    // Only rows with a real input file check that its bytes are unchanged.
    if (input == QLatin1String("<dir>/in.bin")) {
        QCOMPARE(readAll(path(QStringLiteral("in.bin"))), content);
    }
    if (messageParts.isEmpty()) {
        QCOMPARE(user.messages.texts, QStringList{});
    } else {
        // All expected parts must occur in the one message; it is printed if a part is missing.
        QCOMPARE(user.messages.texts.size(), 1);
        for (const QString& part : resolve(messageParts)) {
            QVERIFY2(user.messages.texts.first().contains(part),
                     qPrintable(user.messages.texts.first() + QStringLiteral(" lacks ") + part));
        }
    }
    // The command must stop at the first false from advance and must not call it again.
    if (cancelAfterChunks > 0) {
        QCOMPARE(user.progress.chunks, cancelAfterChunks);
    }
}

// Encrypting and decrypting through the commands gives exactly the blocks of the whole-buffer
// cipher, however the file is split into chunks, also when the output replaces the input.
void FileCommandsTest::roundTrip_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("inPlace");

    // Sizes are expressed in chunks so rows hit a partial chunk, exactly one chunk, and several
    // chunks with a tail.
    const qsizetype chunk = qsizetype{kTransferChunkSize};
    QTest::newRow("1 byte") << qsizetype{1} << QStringLiteral("key") << false;
    QTest::newRow("1 byte, over itself") << qsizetype{1} << QStringLiteral("key") << true;
    // An empty QString key, turned into key text the same way as any other key.
    QTest::newRow("9 bytes, default key") << qsizetype{9} << QString() << false;
    QTest::newRow("4 KiB, Chinese key")
        << qsizetype{4096} << QStringLiteral("钥匙 κλειδί") << false;
    QTest::newRow("one chunk exactly") << chunk << QStringLiteral("k") << false;
    QTest::newRow("3 chunks and 5 bytes") << 3 * chunk + 5 << QStringLiteral("key") << false;
    QTest::newRow("3 chunks and 5 bytes, over itself")
        << 3 * chunk + 5 << QStringLiteral("key") << true;
}

void FileCommandsTest::roundTrip() {
    QFETCH(qsizetype, size);
    QFETCH(QString, key);
    QFETCH(bool, inPlace);

    const QByteArray data = noise(size);
    const QString in = path(QStringLiteral("in.bin"));
    writeAll(in, data);
    const QString encrypted = inPlace ? in : path(QStringLiteral("encrypted.bin"));
    const QString decrypted = inPlace ? in : path(QStringLiteral("decrypted.bin"));
    const QString wrong = path(QStringLiteral("wrong.bin"));
    // The same conversion User::encrypt applies, so DynamicEncrypt gets the same key bytes as the
    // command.
    const std::string keyText = KeyTextFromUtf8(key.toStdString());

    User user;
    // Six answers for three commands: encrypt in into encrypted, decrypt encrypted into wrong with
    // a wrong key, then decrypt encrypted into decrypted. In place, encrypted and decrypted are
    // both in.bin.
    user.dialogs.answers = {in, encrypted, encrypted, wrong, encrypted, decrypted};

    QCOMPARE(user.encrypt(key), FileCommandResult::Written);
    const QByteArray block = readAll(encrypted);
    // Encryption adds 8 bytes, so 9 bytes in gives 17 bytes out.
    QCOMPARE(block.size(), size + 8);
    // With the same fixed seed, the chunked file output must equal the whole-buffer cipher byte
    // for byte.
    QCOMPARE(block,
             toQByteArray(DynamicEncrypt(bytesOf(data), keyText, [] { return kFixedSeed; })));
    // The total passed to begin and the last done count both equal the plaintext size.
    QCOMPARE(user.progress.total, std::uint64_t(size));
    QCOMPARE(user.progress.lastDone, std::uint64_t(size));

    // A wrong key still writes output of the plaintext's length, because the collected question
    // always answers yes. The bytes must differ from the data.
    QCOMPARE(user.decrypt(key + QStringLiteral("x")), FileCommandResult::Written);
    const QByteArray garbage = readAll(wrong);
    QCOMPARE(garbage.size(), size);
    QVERIFY(garbage != data);

    QCOMPARE(user.decrypt(key), FileCommandResult::Written);
    QCOMPARE(readAll(decrypted), data);
    QCOMPARE(user.messages.texts, QStringList{});

    // In place, encrypted.bin and decrypted.bin are both in.bin, so only in.bin and wrong.bin
    // remain. The list is sorted before comparing.
    QStringList expected{QStringLiteral("in.bin"), QStringLiteral("wrong.bin")};
    if (!inPlace) {
        expected << QStringLiteral("decrypted.bin") << QStringLiteral("encrypted.bin");
    }
    expected.sort();
    QCOMPARE(listing(m_dir->path()), expected);
}

// A file that gets shorter while it is being read is a failure, never a shorter result.
void FileCommandsTest::inputChangingWhileReadFails_data() {
    // Another program shortens or lengthens the input once the first chunk is done.
    const qsizetype chunk = qsizetype{kTransferChunkSize};
    QTest::addColumn<QString>("command");
    QTest::addColumn<qsizetype>("changedSize");
    QTest::addColumn<QString>("reason");
    for (const QString& command : {QStringLiteral("encrypt"), QStringLiteral("decrypt")}) {
        // After one chunk, the file is cut to one and a half chunks, or grown to four chunks plus
        // one byte. Both rows expect the same message part.
        QTest::addRow("%s, shrinks", qPrintable(command))
            << command << chunk + chunk / 2 << QStringLiteral("读取时被改动");
        QTest::addRow("%s, grows", qPrintable(command))
            << command << 4 * chunk + 1 << QStringLiteral("读取时被改动");
    }
}

void FileCommandsTest::inputChangingWhileReadFails() {
    QFETCH(QString, command);
    QFETCH(qsizetype, changedSize);
    QFETCH(QString, reason);
    const QString in = path(QStringLiteral("in.bin"));
    const QString out = path(QStringLiteral("out.bin"));
    const qsizetype chunk = qsizetype{kTransferChunkSize};
    // Three chunks, so the resize after chunk 1 happens while more data is still to be read.
    writeAll(in, noise(3 * chunk));
    // A target that must survive the failed command unchanged.
    writeAll(out, "old");

    User user;
    user.dialogs.answers = {in, out};
    // Runs from advance right after the first chunk is reported.
    user.progress.afterChunk = [&](int done) {
        if (done == 1) {
            QVERIFY(QFile::resize(in, changedSize));
        }
    };
    QCOMPARE(user.run(command, QStringLiteral("key")), FileCommandResult::Failed);
    QCOMPARE(readAll(out), QByteArray("old"));
    // No temporary output is left beside the files.
    QCOMPARE(listing(m_dir->path()),
             (QStringList{QStringLiteral("in.bin"), QStringLiteral("out.bin")}));
    // The single message must name the read failure, the input path and the reason.
    QCOMPARE(user.messages.texts.size(), 1);
    const QString& message = user.messages.texts.first();
    QVERIFY2(message.contains(QStringLiteral("无法读取文件")) && message.contains(in) &&
                 message.contains(reason),
             qPrintable(message));
}

// With the program's own seeds (uptime and the process-wide mask generator) two encryptions of
// one file give different blocks, and both decrypt to the file.
void FileCommandsTest::encryptionsOfOneFileDiffer() {
    const QByteArray data = noise(1000);
    const QString in = path(QStringLiteral("in.bin"));
    writeAll(in, data);

    User user;
    // Answers in order: two encrypts of in into a.bin and b.bin, then decrypts of a.bin into a.out
    // and of b.bin into b.out.
    user.dialogs.answers = {in,
                            path(QStringLiteral("a.bin")),
                            in,
                            path(QStringLiteral("b.bin")),
                            path(QStringLiteral("a.bin")),
                            path(QStringLiteral("a.out")),
                            path(QStringLiteral("b.bin")),
                            path(QStringLiteral("b.out"))};
    // Draws real seeds instead of kFixedSeed; User still logs each draw.
    const SeedSource system = [] { return NextSystemSeed(); };
    QCOMPARE(user.encrypt(QStringLiteral("key"), system), FileCommandResult::Written);
    QCOMPARE(user.encrypt(QStringLiteral("key"), system), FileCommandResult::Written);
    // Different seeds must give different blocks for the same input and key.
    QVERIFY(readAll(path(QStringLiteral("a.bin"))) != readAll(path(QStringLiteral("b.bin"))));
    QCOMPARE(user.decrypt(QStringLiteral("key")), FileCommandResult::Written);
    QCOMPARE(user.decrypt(QStringLiteral("key")), FileCommandResult::Written);
    QCOMPARE(readAll(path(QStringLiteral("a.out"))), data);
    QCOMPARE(readAll(path(QStringLiteral("b.out"))), data);
}

// One remembered name for both commands and both modes: every confirmed dialog sets it, a
// cancelled one leaves it, and each dialog starts there.
void FileCommandsTest::remembersOneFileName() {
    const QString a = path(QStringLiteral("a.txt"));
    const QString b = path(QStringLiteral("b.bin"));
    const QString empty = path(QStringLiteral("empty"));
    writeAll(a, "plain");
    writeAll(empty, "");

    User user;
    // One answer per dialog shown by the four commands below; an empty QString cancels that
    // dialog.
    user.dialogs.answers = {a, b, QString(), empty, b, QString()};
    QCOMPARE(user.encrypt(QStringLiteral("k")), FileCommandResult::Written);    // A into B
    QCOMPARE(user.decrypt(QStringLiteral("k")), FileCommandResult::Cancelled);  // cancel at open
    QCOMPARE(user.encrypt(QStringLiteral("k")), FileCommandResult::Failed);     // empty input
    QCOMPARE(user.decrypt(QStringLiteral("k")), FileCommandResult::Cancelled);  // cancel at save

    using Mode = FileDialogService::Mode;
    // Start paths trace the remembered name: empty at first, then a after the confirmed open, then
    // b after the save. The cancelled open keeps b. The confirmed open of empty sets it even
    // though that encrypt fails. The last open picks b before its save is cancelled.
    const QList<std::pair<Mode, QString>> expected{{Mode::Open, QString()}, {Mode::Save, a},
                                                   {Mode::Open, b},         {Mode::Open, b},
                                                   {Mode::Open, empty},     {Mode::Save, b}};
    QCOMPARE(user.dialogs.shown.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(user.dialogs.shown[i].mode, expected[i].first);
        QCOMPARE(user.dialogs.shown[i].startPath, expected[i].second);
    }
    // After the cancelled save, the remembered name is still b.
    QCOMPARE(user.dialogs.fileName(), b);
}

// Real failing disks, made with tmpfs mounts (needs root): the write fails, the old target keeps
// its bytes, the temporary file is gone and the user is told why.
void FileCommandsTest::failingDisk_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<qsizetype>("inputSize");
    QTest::addColumn<QString>("reason");

    // 3 MiB plus 100 bytes (3145828 bytes) into a 1 MiB tmpfs, so the write must run out of space.
    const qsizetype big = (qsizetype{3} << 20) + 100;  // three times the 1 MiB disk
    for (const QString& command : {QStringLiteral("encrypt"), QStringLiteral("decrypt")}) {
        // Read-only rows use a small input, so only the remount can make the write fail.
        QTest::addRow("%s: read-only folder", qPrintable(command))
            << command << true << qsizetype{1000} << QStringLiteral("只读");
        QTest::addRow("%s: disk fills up", qPrintable(command))
            << command << false << big << QStringLiteral("磁盘空间不足");
    }
}

void FileCommandsTest::failingDisk() {
    QFETCH(QString, command);
    QFETCH(bool, readOnly);
    QFETCH(qsizetype, inputSize);
    QFETCH(QString, reason);

    const QString in = path(QStringLiteral("in.bin"));
    writeAll(in, noise(inputSize));
    const QString mountPoint = path(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(mountPoint));
    const QByteArray mountPath = QFile::encodeName(mountPoint);
    // Needs the right to mount; otherwise the row is skipped instead of failing.
    if (mount("tmpfs", mountPath.constData(), "tmpfs", 0, "size=1m") != 0) {
        QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here (%1); run as root")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    // Recorded only after a successful mount so cleanup unmounts it.
    m_mountPoint = mountPoint;
    const QString target = mountPoint + QStringLiteral("/out.bin");
    // 100 KiB of old target already occupies part of the 1 MiB disk.
    const QByteArray oldTarget = noise(100 * 1024);
    writeAll(target, oldTarget);
    // Remounted read-only only after the old target was written, so it exists but cannot be
    // replaced.
    if (readOnly) {
        QVERIFY2(
            mount(nullptr, mountPath.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
            std::strerror(errno));
    }

    User user;
    user.dialogs.answers = {in, target};
    QCOMPARE(user.run(command, QStringLiteral("key")), FileCommandResult::Failed);

    QCOMPARE(readAll(target), oldTarget);
    // The mount holds only the old target; no temporary file is left behind.
    QCOMPARE(listing(mountPoint), QStringList{QStringLiteral("out.bin")});
    QCOMPARE(user.messages.texts.size(), 1);
    const QString& message = user.messages.texts.first();
    QVERIFY2(message.contains(QStringLiteral("无法写入文件")) && message.contains(target) &&
                 message.contains(reason),
             qPrintable(message));
    if (!readOnly) {
        // Shows that the disk-full case failed during the transfer and not before it.
        QVERIFY(user.progress.total > 1024 * 1024);  // the disk filled up during the transfer
    }
}

// The window's progress dialog: its Cancel button stops a running command, which then writes
// nothing and leaves no dialog behind.
void FileCommandsTest::progressDialogCancelStopsCommand() {
    const QString in = path(QStringLiteral("in.bin"));
    const QString out = path(QStringLiteral("out.bin"));
    writeAll(in, noise(3 * qsizetype{kTransferChunkSize}));
    writeAll(out, "old");

    QWidget window;
    ScriptedDialogs dialogs;
    dialogs.answers = {in, out};
    CollectedMessages messages;
    // The real progress dialog over a parent window, not the scripted one.
    ProgressDialogFeedback progress(&window);
    QString cancelText;
    // Queued before the command starts, so it can only fire while the command processes events. By
    // then progress.dialog() must exist. Clicking Cancel must make the next advance stop the
    // command.
    QTimer::singleShot(0, &window, [&] {
        QProgressDialog* dialog = progress.dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->minimumDuration(), 500);
        auto* cancel = dialog->findChild<QPushButton*>();
        QVERIFY(cancel);
        cancelText = cancel->text();
        cancel->click();
    });
    // "key" is passed as key text directly, without KeyTextFromUtf8.
    QCOMPARE(EncryptFileCommand({dialogs, messages, progress}, "key", [] { return kFixedSeed; }),
             FileCommandResult::Cancelled);
    QCOMPARE(cancelText, QStringLiteral("取消"));
    QCOMPARE(readAll(out), QByteArray("old"));
    QCOMPARE(listing(m_dir->path()),
             (QStringList{QStringLiteral("in.bin"), QStringLiteral("out.bin")}));
    QCOMPARE(messages.texts, QStringList{});
    // After the command, the feedback holds no dialog and the window has no QProgressDialog child
    // left.
    QVERIFY(progress.dialog() == nullptr);
    QCOMPARE(window.findChildren<QProgressDialog*>().size(), 0);
}

// The standard dialogs as the window uses them: open mode takes a name that does not exist,
// save mode asks before replacing a file, and a cancelled dialog keeps the remembered name.
void FileCommandsTest::qtDialogs_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("typed");
    // A QMessageBox::StandardButton value to click on the replace question.
    QTest::addColumn<int>("overwriteAnswer");  // 0: no question expected
    QTest::addColumn<bool>("confirmed");

    const QString missing = QStringLiteral("<dir>/missing.bin");
    const QString existing = QStringLiteral("<dir>/start.bin");
    QTest::newRow("open: a name that does not exist") << false << missing << 0 << true;
    // An empty typed name rejects the dialog.
    QTest::newRow("open: cancelled") << false << QString() << 0 << false;
    QTest::newRow("save: new file, no question") << true << missing << 0 << true;
    QTest::newRow("save: existing file, replace")
        << true << existing << int(QMessageBox::Yes) << true;
    QTest::newRow("save: existing file, keep") << true << existing << int(QMessageBox::No) << false;
}

void FileCommandsTest::qtDialogs() {
    QFETCH(bool, save);
    QFETCH(QString, typed);
    QFETCH(int, overwriteAnswer);
    QFETCH(bool, confirmed);

    const QString start = path(QStringLiteral("start.bin"));
    writeAll(start, "x");
    // Placeholders are resolved here because the rows are built without the temporary folder.
    typed = resolve(typed);

    // Make the remembered name `start` through one confirmed dialog, then run the one under test.
    QWidget window;
    QtFileDialogService service(&window);
    QString startShown;
    bool questionAsked = false;
    QStringList nameFilters{QStringLiteral("unset")};
    // Schedules the answer for the modal file dialog that the next show() opens. With check, it
    // also records the preselected file and filters, and queues a handler for a possible replace
    // question.
    const auto answerWith = [&](const QString& name, bool check) {
        // name and check are copied because answerWith returns long before the timer fires.
        QTimer::singleShot(0, &window, [&, name, check] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            if (check) {
                startShown = dialog->selectedFiles().value(0);
                nameFilters = dialog->nameFilters();
                // Runs after the accept. If a message box is now modal, the requested button is
                // clicked. After No, the file dialog stays open, so it is rejected next to end
                // show().
                QTimer::singleShot(0, &window, [&] {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                        questionAsked = true;
                        box->button(QMessageBox::StandardButton(overwriteAnswer))->click();
                        if (overwriteAnswer == QMessageBox::No) {
                            QTimer::singleShot(0, dialog, &QDialog::reject);
                        }
                    }
                });
            }
            if (name.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(name);
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, by its base
            }
        });
    };
    // A first confirmed open makes start the remembered name, which the dialog under test must
    // preselect.
    answerWith(start, false);
    QVERIFY(service.show(FileDialogService::Mode::Open));
    QCOMPARE(service.fileName(), start);

    answerWith(typed, true);
    // Returns whether the user confirmed a name.
    const bool shown =
        service.show(save ? FileDialogService::Mode::Save : FileDialogService::Mode::Open);
    QCOMPARE(shown, confirmed);
    QCOMPARE(startShown, start);
    // Compares against a freshly built QFileDialog's filters, so the service sets none of its own.
    QCOMPARE(nameFilters, QFileDialog().nameFilters());  // Qt's default: every file listed
    QCOMPARE(questionAsked, overwriteAnswer != 0);
    // A cancelled or declined dialog keeps start as the remembered name.
    QCOMPARE(service.fileName(), confirmed ? typed : start);
}

void FileCommandsTest::messageBoxSpeaksChinese() {
    QWidget window;
    // The message box must take this title from its parent window.
    window.setWindowTitle(QStringLiteral("Kestrune动态加解密 v1.0"));
    MessageBoxSink sink(&window);
    QString title;
    QString text;
    QString buttonText;
    // Reads title, text and OK button label from the modal box, then closes it so showError
    // returns.
    QTimer::singleShot(0, &window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttonText = box->button(QMessageBox::Ok)->text();
        box->accept();
    });
    sink.showError(QStringLiteral("无法写入文件 “a”：磁盘空间不足"));
    QCOMPARE(title, window.windowTitle());
    QCOMPARE(text, QStringLiteral("无法写入文件 “a”：磁盘空间不足"));
    QCOMPARE(buttonText, QStringLiteral("确定"));
}

QTEST_MAIN(FileCommandsTest)
#include "file_commands_test.moc"
