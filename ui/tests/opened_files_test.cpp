// The files the window is started with (`kestrune FILE...`): sorted by what they hold, and run
// through the command their kind calls for, as a drop on that command's button would be.

#include "ui/opened_files.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>
#include <string>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"
#include "ui/local_file_name.h"
#include "ui/main_window.h"
#include "ui/tests/scripted_user.h"
#include "ui/tests/test_files.h"

using kestrune::OpenedFiles;

Q_DECLARE_METATYPE(OpenedFiles)

namespace {

// The one seed every seed callback in this file returns, so encrypting the same bytes twice gives
// the same block and the window's encrypted output can be compared byte for byte with
// blockOf(kPlain).
constexpr kestrune::BlockSeed kSeed{0x01020304, 77};

// Builds a raw encrypted block of data with the fixed seed, converting between QByteArray and the
// byte vector the cipher takes. It writes the .kes fixtures and gives the expected result of an
// encryption run.
QByteArray blockOf(const QByteArray& data) {
    const kestrune::Bytes block = kestrune::DynamicEncrypt(
        kestrune::Bytes(data.begin(), data.end()), "", [] { return kSeed; });
    // The block's unsigned bytes are reinterpreted as char data, and its size is cast to qsizetype
    // for the QByteArray constructor.
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(block.size()));
}

// The same fixed-seed block wrapped as text by ArmorBlock, for fixtures where the block sits in a
// text file such as mail.txt or letter.kes.txt.
QByteArray armoredBlockOf(const QByteArray& data) {
    const QByteArray block = blockOf(data);
    return QByteArray::fromStdString(
        kestrune::ArmorBlock(kestrune::Bytes(block.begin(), block.end())));
}

// Chinese UTF-8 text with CRLF line ends, so a run that changed the encoding or the line endings
// would fail the byte comparisons.
const QByteArray kPlain = QByteArrayLiteral("动态加密解密\r\nplain words\r\n");

// Answers the window's modal dialogs once each is up: the question about a mix with the button
// named answer; the key dialog by typing key over its selected text (none: Enter keeps it),
// recording "key" in events; any other message box with its default answer, its text recorded in
// notes (an information box) or later (anything else).
struct QuestionAnswerer {
    // Built before openFiles so its timer keeps firing inside the modal dialogs' event loops and
    // can answer them from there. A null events pointer skips recording, and a null key means
    // Enter is pressed without typing.
    QuestionAnswerer(const QString& answer, QStringList* events = nullptr,
                     const QString& key = QString()) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, answer, events, key] {
            QWidget* modal = QApplication::activeModalWidget();
            // The timer fires again before the queued click has closed the dialog. The property
            // marks a dialog as handled so it is not recorded or clicked twice.
            if (modal == nullptr || modal->property("answered").toBool()) {
                return;
            }
            // The key dialog is found by its object name. What its field shows and has selected is
            // recorded before any typing, so the test can check that the key was filled in and
            // selected.
            if (modal->objectName() == QStringLiteral("openedFilesKey")) {
                modal->setProperty("answered", true);
                auto* field = modal->findChild<QLineEdit*>(QStringLiteral("openedFilesKeyText"));
                keyShown = field->text();
                keySelected = field->selectedText();
                if (auto* label = modal->findChild<QLabel*>()) keyQuestion = label->text();
                if (events != nullptr) *events << QStringLiteral("key");
                // Typing while the whole text is selected replaces it. With a null key nothing is
                // typed and the existing text stays.
                if (!key.isNull()) QTest::keyClicks(field, key);
                QTest::keyClick(field, Qt::Key_Return);
                return;
            }
            // A modal widget that is neither the key dialog nor a message box is left alone. The
            // timer simply polls again.
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                return;
            }
            box->setProperty("answered", true);
            // Any box other than the mix question is sorted by its icon, information into notes
            // and anything else into later. It is then dismissed with its default button, else its
            // escape button, else its first button.
            if (box->objectName() != QStringLiteral("openedFilesQuestion")) {
                (box->icon() == QMessageBox::Information ? notes : later) << box->text();
                QAbstractButton* button = box->defaultButton() != nullptr
                                              ? static_cast<QAbstractButton*>(box->defaultButton())
                                              : box->escapeButton();
                if (button == nullptr) button = box->buttons().constFirst();
                // The click is queued, so the box's own event loop delivers it after this handler
                // has returned.
                QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
                return;
            }
            // The mix question: its text and button captions are kept so the test can check the
            // file count and the two command names.
            text = box->text();
            buttons.clear();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            QAbstractButton* chosen = box->findChild<QPushButton*>(answer);
            // An answer that no button carries as its object name, such as an empty one, falls
            // back to the Cancel button.
            if (chosen == nullptr) chosen = box->button(QMessageBox::Cancel);
            QMetaObject::invokeMethod(chosen, &QAbstractButton::click, Qt::QueuedConnection);
        });
        timer.start();
    }
    // Polls for an active modal widget every 20 ms for as long as the answerer lives.
    QTimer timer;
    // Text of the mix question; it stays empty when no mix question appeared.
    QString text;
    QStringList buttons;
    // Texts of message boxes without the information icon.
    QStringList later;
    // Texts of information boxes, such as the closing note that says where results went.
    QStringList notes;
    // The key field's full text and its selected text as the key dialog first showed them.
    QString keyShown;
    QString keySelected;
    // The key dialog's label text, which should name every file and the key box it fills.
    QString keyQuestion;
};

}  // namespace

class OpenedFilesTest : public QObject {
    Q_OBJECT

private slots:
    void sorting_data();
    void sorting();
    void namesThatAreNotUtf8();
    void runsTheCommandOfTheirKind_data();
    void runsTheCommandOfTheirKind();
    void asksForTheKeyAndProposesNames_data();
    void asksForTheKeyAndProposesNames();
};

// Each row gives file names inside the fixture folder and the category SortOpenedFiles must return
// for them.
void OpenedFilesTest::sorting_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<OpenedFiles>("sorted");
    QTest::newRow("nothing") << QStringList{} << OpenedFiles::None;
    QTest::newRow("a block") << QStringList{"a.kes"} << OpenedFiles::Blocks;
    // Content decides, not the extension: a real block named .bin is still a block.
    QTest::newRow("a block without .kes") << QStringList{"block.bin"} << OpenedFiles::Blocks;
    // A file holding an armored block inside surrounding text is also counted as a block.
    QTest::newRow("an armored block") << QStringList{"mail.txt"} << OpenedFiles::Blocks;
    QTest::newRow("raw and armored") << QStringList{"a.kes", "mail.txt"} << OpenedFiles::Blocks;
    QTest::newRow("plain text") << QStringList{"plain.txt"} << OpenedFiles::Others;
    QTest::newRow("an empty file") << QStringList{"empty"} << OpenedFiles::Others;
    // A .kes name over bytes that are not a block is sorted as Others.
    QTest::newRow("a plain file named .kes") << QStringList{"fake.kes"} << OpenedFiles::Others;
    QTest::newRow("a mix") << QStringList{"a.kes", "plain.txt"} << OpenedFiles::Mixed;
    // A file that cannot be read decides nothing; the command reports it.
    QTest::newRow("a missing file and a block")
        << QStringList{"missing", "a.kes"} << OpenedFiles::Blocks;
    // With nothing readable, the result falls to Others rather than Blocks.
    QTest::newRow("only a missing file") << QStringList{"missing"} << OpenedFiles::Others;
    QTest::newRow("a folder") << QStringList{"folder"} << OpenedFiles::Others;
}

void OpenedFilesTest::sorting() {
    QFETCH(QStringList, names);
    QFETCH(OpenedFiles, sorted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeAll(dir.filePath("a.kes"), blockOf(kPlain));
    // A larger block, 5000 bytes of plaintext, to show that size does not change the sorting.
    writeAll(dir.filePath("block.bin"), blockOf(QByteArray(5000, 'x')));
    writeAll(dir.filePath("mail.txt"), "Hello,\n\n" + armoredBlockOf(kPlain) + "\nBye\n");
    writeAll(dir.filePath("plain.txt"), kPlain);
    writeAll(dir.filePath("empty"), {});
    // A short payload that is not a block, placed under a .kes name.
    writeAll(dir.filePath("fake.kes"), QByteArray(3, '\0') + QByteArray(20, '\x7f'));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QStringList paths;
    // Names are turned into absolute paths inside the temporary folder; "missing" gets a path even
    // though no file is written there.
    for (const QString& name : names) paths << dir.filePath(name);
    QCOMPARE(kestrune::SortOpenedFiles(paths), sorted);
}

// Names as the command line gives them, bytes in any encoding (Latin-1, GBK): the file is found
// and read, not a U+FFFD look-alike.
void OpenedFilesTest::namesThatAreNotUtf8() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // encodeName gives the folder in local 8-bit form, so raw non-UTF-8 name bytes can be appended
    // to it.
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string latin1 = folder + "/caf\xE9.kes";
    const std::string gbk = folder + "/\xB1\xA8\xB8\xE6.txt";  // 报告 in GBK
    {
        // The files are created through std::ofstream from byte strings, so the file system gets
        // exactly those bytes as names.
        std::ofstream block(latin1, std::ios::binary);
        const QByteArray bytes = blockOf(kPlain);
        block.write(bytes.constData(), bytes.size());
        std::ofstream plain(gbk, std::ios::binary);
        plain << "plain";
    }
    // The names are converted the way command-line arguments are. The sorting below only works if
    // the converted QString still opens the same file.
    const QString latin1Name = kestrune::FileNameFromBytes(latin1);
    const QString gbkName = kestrune::FileNameFromBytes(gbk);
    QCOMPARE(kestrune::SortOpenedFiles({latin1Name}), OpenedFiles::Blocks);
    QCOMPARE(kestrune::SortOpenedFiles({gbkName}), OpenedFiles::Others);
    // One block plus one plain file gives Mixed, which needs both converted names to be readable.
    QCOMPARE(kestrune::SortOpenedFiles({latin1Name, gbkName}), OpenedFiles::Mixed);
}

// dialogs is the scripted dialog events joined with commas: "save" when one output file is asked
// for, "folder" when several outputs go to a folder.
void OpenedFilesTest::runsTheCommandOfTheirKind_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("answer");    // the button pressed at the question about a mix
    QTest::addColumn<QString>("dialogs");   // the dialogs that came, in order
    QTest::addColumn<QStringList>("made");  // files the run wrote into out/
    QTest::newRow("a block: decrypted")
        << QStringList{"a.kes"} << QString() << "key,save" << QStringList{"result"};
    QTest::newRow("a plain file: encrypted")
        << QStringList{"plain.txt"} << QString() << "key,save" << QStringList{"result"};
    QTest::newRow("blocks: decrypted into a folder")
        << QStringList{"a.kes", "b.kes"} << QString() << "key,folder" << QStringList{"a", "b"};
    // With decryption chosen, plain.txt joins the decrypt run; it raises a non-information box and
    // only a and b are written.
    QTest::newRow("a mix, 文件解密 chosen")
        << QStringList{"a.kes", "b.kes", "plain.txt"} << "decryptOpenedFiles"
        << "key,folder" << QStringList{"a", "b"};
    // With encryption chosen, every file gets .kes appended, including the block, which becomes
    // a.kes.kes.
    QTest::newRow("a mix, 文件加密 chosen")
        << QStringList{"a.kes", "plain.txt"} << "encryptOpenedFiles"
        << "key,folder" << QStringList{"a.kes.kes", "plain.txt.kes"};
    // Cancelling the question runs neither command, so no dialog is shown and nothing is written.
    QTest::newRow("a mix, cancelled") << QStringList{"a.kes", "plain.txt"} << "cancel"
                                      << "" << QStringList{};
}

void OpenedFilesTest::runsTheCommandOfTheirKind() {
    QFETCH(QStringList, names);
    QFETCH(QString, answer);
    QFETCH(QString, dialogs);
    QFETCH(QStringList, made);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeAll(dir.filePath("a.kes"), blockOf(kPlain));
    writeAll(dir.filePath("b.kes"), blockOf("second"));
    writeAll(dir.filePath("plain.txt"), kPlain);
    QVERIFY(QDir(dir.path()).mkdir("out"));
    const QString out = dir.filePath("out");

    // Replaces the real file dialogs. answers is the queue of paths they return, and events
    // records which kinds were shown.
    auto* scripted = new kestrune::testing::ScriptedDialogs;
    // A single file saves to out/result; several files go to the out folder itself.
    scripted->answers << (dialogs.endsWith("save") ? out + "/result" : out);
    // The window is given the fixed seed, so a plain file it encrypts must equal blockOf(kPlain).
    kestrune::MainWindow window([] { return kSeed; }, scripted);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList paths;
    for (const QString& name : names) paths << dir.filePath(name);

    // Created before openFiles so that its timer is already running when the first modal dialog
    // opens.
    QuestionAnswerer answerer(answer, &scripted->events);
    // The checks follow straight after, so the run is expected to be finished when openFiles
    // returns.
    window.openFiles(paths);
    QCOMPARE(scripted->events.join(u','), dialogs);
    QCOMPARE(listing(out), made);
    // A non-block among the files to decrypt is asked about (and kept by the default answer).
    QCOMPARE(!answerer.later.isEmpty(), answer == QStringLiteral("decryptOpenedFiles"));
    if (!answer.isEmpty()) {
        // The question must give the number of files, for example "3" for the row with three
        // files.
        QVERIFY2(answerer.text.contains(QString::number(names.size())), qPrintable(answerer.text));
        QVERIFY(answerer.buttons.contains(QStringLiteral("文件加密")));
        QVERIFY(answerer.buttons.contains(QStringLiteral("文件解密")));
    } else {
        QVERIFY(answerer.text.isEmpty());
    }
    // What was written is what the command it went to makes.
    if (made == QStringList{"result"}) {
        const QByteArray result = readAll(out + "/result");
        // Rows whose first file is a .kes were decryptions, so the result is the plaintext;
        // otherwise it is the fixed-seed block.
        if (names.first().endsWith(".kes")) {
            QCOMPARE(result, kPlain);
        } else {
            QCOMPARE(result, blockOf(kPlain));
        }
    } else if (made.contains("a")) {
        QCOMPARE(readAll(out + "/a"), kPlain);
        QCOMPARE(readAll(out + "/b"), QByteArray("second"));
    }
}

// The key dialog comes first, with the key box's text filled in and selected and the files
// named; what is typed replaces it and becomes the box's text. One file's save dialog then starts
// at the name kestrune-cli -O would give (never the input), and a note says where the result went
// and, when its data looks like noise, that the 解密key may be wrong.
void OpenedFilesTest::asksForTheKeyAndProposesNames_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("key");       // typed over the selected key; null: Enter
    QTest::addColumn<QString>("proposed");  // where the save dialog starts; empty: a folder
    QTest::addColumn<QString>("note");      // a piece of the closing note
    QTest::addColumn<bool>("keyLooksWrong");
    // Decrypting a.kes proposes the name with .kes removed.
    QTest::newRow("a block") << QStringList{"a.kes"} << QString() << "a"
                             << "解密到" << false;
    // Encrypting proposes the input name with .kes appended.
    QTest::newRow("a plain file") << QStringList{"plain.txt"} << QString() << "plain.txt.kes"
                                  << "加密到" << false;
    // For an armored block named .kes.txt, both suffixes are removed.
    QTest::newRow("an armored block named .kes.txt")
        << QStringList{"letter.kes.txt"} << QString() << "letter"
        << "解密到" << false;
    // The block inside a mail gets a name marked as decrypted, so the mail file itself is not
    // overwritten.
    QTest::newRow("an armored block in a mail: not the mail itself")
        << QStringList{"mail.txt"} << QString() << "mail（已解密）.txt"
        << "解密到" << false;
    // A typed key that does not match still writes output, but the note warns that the 解密key may
    // be wrong.
    QTest::newRow("a block, a wrong key typed") << QStringList{"a.kes"} << "not the key"
                                                << "a"
                                                << "解密到" << true;
    // Two blocks go to a folder; with a wrong key the single note says the results look wrong.
    QTest::newRow("two blocks, a wrong key typed")
        << QStringList{"a.kes", "long.kes"} << "not the key" << QString() << "看起来不对" << true;
}

void OpenedFilesTest::asksForTheKeyAndProposesNames() {
    QFETCH(QStringList, names);
    QFETCH(QString, key);
    QFETCH(QString, proposed);
    QFETCH(QString, note);
    QFETCH(bool, keyLooksWrong);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeAll(dir.filePath("a.kes"), blockOf(kPlain));
    // A block of 20 copies of kPlain, written as a second input for the two-block row.
    writeAll(dir.filePath("long.kes"), blockOf(kPlain.repeated(20)));
    writeAll(dir.filePath("plain.txt"), kPlain);
    writeAll(dir.filePath("letter.kes.txt"), armoredBlockOf(kPlain));
    writeAll(dir.filePath("mail.txt"), "Hello,\n\n" + armoredBlockOf(kPlain) + "\nBye\n");
    QVERIFY(QDir(dir.path()).mkdir("out"));
    const QString out = dir.filePath("out");

    auto* scripted = new kestrune::testing::ScriptedDialogs;
    // A save dialog answers with out/result; a folder dialog answers with out itself.
    scripted->answers << (proposed.isEmpty() ? out : out + "/result");
    kestrune::MainWindow window([] { return kSeed; }, scripted);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Only rows containing plain.txt encrypt; every other row decrypts, which decides both the key
    // box and the wording that is checked.
    const bool decrypting = !names.contains("plain.txt");
    auto* keyBox = window.findChild<QLineEdit*>(decrypting ? "解密key" : "加密key");
    QVERIFY(keyBox != nullptr);
    // The text the key box starts with. The key dialog must show and select exactly this text.
    const QString keyBefore = keyBox->text();
    QStringList paths;
    for (const QString& name : names) paths << dir.filePath(name);

    QuestionAnswerer answerer(QString(), &scripted->events, key);
    window.openFiles(paths);
    // Whatever else happens, the key dialog is the first dialog shown.
    QCOMPARE(scripted->events.value(0), QStringLiteral("key"));
    QCOMPARE(answerer.keyShown, keyBefore);
    QCOMPARE(answerer.keySelected, keyBefore);
    for (const QString& name : names) {
        QVERIFY2(answerer.keyQuestion.contains(name), qPrintable(answerer.keyQuestion));
    }
    QVERIFY(answerer.keyQuestion.contains(decrypting ? "解密key" : "加密key"));
    // A typed key must end up in the window's key box; pressing Enter alone leaves the box
    // unchanged.
    QCOMPARE(keyBox->text(), key.isNull() ? keyBefore : key);
    if (proposed.isEmpty()) {
        QCOMPARE(scripted->events.value(1), QStringLiteral("folder"));
    } else {
        QCOMPARE(scripted->events.value(1), QStringLiteral("save"));
        // starts records where each save dialog opened. The proposed name sits in the inputs'
        // folder.
        QCOMPARE(scripted->starts.value(0), dir.filePath(proposed));
        // The proposed path must never be one of the input paths.
        QVERIFY(!paths.contains(scripted->starts.value(0)));
    }
    QCOMPARE(answerer.later, QStringList{});
    // A note comes when a single result was saved or when the key looks wrong. For example, the
    // two-block wrong-key row has no proposed name but expects one note.
    QCOMPARE(answerer.notes.size(), proposed.isEmpty() && !keyLooksWrong ? 0 : 1);
    const QString said = answerer.notes.value(0);
    QVERIFY2(said.contains(note), qPrintable(said));
    QCOMPARE(said.contains(QStringLiteral("解密key 中的密钥可能不对")), keyLooksWrong);
    if (!proposed.isEmpty()) {
        QVERIFY2(said.contains(out + "/result"), qPrintable(said));
        QCOMPARE(listing(out), QStringList{"result"});
    } else {
        // A folder run writes each block under its name with .kes removed.
        QCOMPARE(listing(out), (QStringList{"a", "long"}));
    }
}

// QTEST_MAIN creates the QApplication that the window and its dialogs need.
QTEST_MAIN(OpenedFilesTest)
#include "opened_files_test.moc"
