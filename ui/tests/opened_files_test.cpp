// The files the window is started with (`kestrune FILE...`): sorted by what they hold, and run
// through the command their kind calls for, as a drop on that command's button would be.

#include "ui/opened_files.h"

#include <QApplication>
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

constexpr kestrune::BlockSeed kSeed{0x01020304, 77};

QByteArray blockOf(const QByteArray& data) {
    const kestrune::Bytes block = kestrune::DynamicEncrypt(
        kestrune::Bytes(data.begin(), data.end()), "", [] { return kSeed; });
    return QByteArray(reinterpret_cast<const char*>(block.data()),
                      static_cast<qsizetype>(block.size()));
}

QByteArray armoredBlockOf(const QByteArray& data) {
    const QByteArray block = blockOf(data);
    return QByteArray::fromStdString(
        kestrune::ArmorBlock(kestrune::Bytes(block.begin(), block.end())));
}

const QByteArray kPlain = QByteArrayLiteral("动态加密解密\r\nplain words\r\n");

// Answers the question about a mix with the button named answer, once it is up, and records its
// text; any later message box (a non-block in a decryption) gets its default answer.
struct QuestionAnswerer {
    explicit QuestionAnswerer(const QString& answer) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->property("answered").toBool()) {
                return;
            }
            box->setProperty("answered", true);
            if (box->objectName() != QStringLiteral("openedFilesQuestion")) {
                later << box->text();
                QAbstractButton* button = box->defaultButton() != nullptr
                                              ? static_cast<QAbstractButton*>(box->defaultButton())
                                              : box->escapeButton();
                if (button == nullptr) button = box->buttons().constFirst();
                QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
                return;
            }
            text = box->text();
            buttons.clear();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            QAbstractButton* chosen = box->findChild<QPushButton*>(answer);
            if (chosen == nullptr) chosen = box->button(QMessageBox::Cancel);
            QMetaObject::invokeMethod(chosen, &QAbstractButton::click, Qt::QueuedConnection);
        });
        timer.start();
    }
    QTimer timer;
    QString text;
    QStringList buttons;
    QStringList later;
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
};

void OpenedFilesTest::sorting_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<OpenedFiles>("sorted");
    QTest::newRow("nothing") << QStringList{} << OpenedFiles::None;
    QTest::newRow("a block") << QStringList{"a.kes"} << OpenedFiles::Blocks;
    QTest::newRow("a block without .kes") << QStringList{"block.bin"} << OpenedFiles::Blocks;
    QTest::newRow("an armored block") << QStringList{"mail.txt"} << OpenedFiles::Blocks;
    QTest::newRow("raw and armored") << QStringList{"a.kes", "mail.txt"} << OpenedFiles::Blocks;
    QTest::newRow("plain text") << QStringList{"plain.txt"} << OpenedFiles::Others;
    QTest::newRow("an empty file") << QStringList{"empty"} << OpenedFiles::Others;
    QTest::newRow("a plain file named .kes") << QStringList{"fake.kes"} << OpenedFiles::Others;
    QTest::newRow("a mix") << QStringList{"a.kes", "plain.txt"} << OpenedFiles::Mixed;
    // A file that cannot be read decides nothing; the command reports it.
    QTest::newRow("a missing file and a block")
        << QStringList{"missing", "a.kes"} << OpenedFiles::Blocks;
    QTest::newRow("only a missing file") << QStringList{"missing"} << OpenedFiles::Others;
    QTest::newRow("a folder") << QStringList{"folder"} << OpenedFiles::Others;
}

void OpenedFilesTest::sorting() {
    QFETCH(QStringList, names);
    QFETCH(OpenedFiles, sorted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeAll(dir.filePath("a.kes"), blockOf(kPlain));
    writeAll(dir.filePath("block.bin"), blockOf(QByteArray(5000, 'x')));
    writeAll(dir.filePath("mail.txt"), "Hello,\n\n" + armoredBlockOf(kPlain) + "\nBye\n");
    writeAll(dir.filePath("plain.txt"), kPlain);
    writeAll(dir.filePath("empty"), {});
    writeAll(dir.filePath("fake.kes"), QByteArray(3, '\0') + QByteArray(20, '\x7f'));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QStringList paths;
    for (const QString& name : names) paths << dir.filePath(name);
    QCOMPARE(kestrune::SortOpenedFiles(paths), sorted);
}

// Names as the command line gives them, bytes in any encoding (Latin-1, GBK): the file is found
// and read, not a U+FFFD look-alike.
void OpenedFilesTest::namesThatAreNotUtf8() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string latin1 = folder + "/caf\xE9.kes";
    const std::string gbk = folder + "/\xB1\xA8\xB8\xE6.txt";  // 报告 in GBK
    {
        std::ofstream block(latin1, std::ios::binary);
        const QByteArray bytes = blockOf(kPlain);
        block.write(bytes.constData(), bytes.size());
        std::ofstream plain(gbk, std::ios::binary);
        plain << "plain";
    }
    const QString latin1Name = kestrune::FileNameFromBytes(latin1);
    const QString gbkName = kestrune::FileNameFromBytes(gbk);
    QCOMPARE(kestrune::SortOpenedFiles({latin1Name}), OpenedFiles::Blocks);
    QCOMPARE(kestrune::SortOpenedFiles({gbkName}), OpenedFiles::Others);
    QCOMPARE(kestrune::SortOpenedFiles({latin1Name, gbkName}), OpenedFiles::Mixed);
}

void OpenedFilesTest::runsTheCommandOfTheirKind_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("answer");    // the button pressed at the question about a mix
    QTest::addColumn<QString>("dialogs");   // the dialogs that came, in order
    QTest::addColumn<QStringList>("made");  // files the run wrote into out/
    QTest::newRow("a block: decrypted")
        << QStringList{"a.kes"} << QString() << "save" << QStringList{"result"};
    QTest::newRow("a plain file: encrypted")
        << QStringList{"plain.txt"} << QString() << "save" << QStringList{"result"};
    QTest::newRow("blocks: decrypted into a folder")
        << QStringList{"a.kes", "b.kes"} << QString() << "folder" << QStringList{"a", "b"};
    QTest::newRow("a mix, 文件解密 chosen")
        << QStringList{"a.kes", "b.kes", "plain.txt"} << "decryptOpenedFiles"
        << "folder" << QStringList{"a", "b"};
    QTest::newRow("a mix, 文件加密 chosen")
        << QStringList{"a.kes", "plain.txt"} << "encryptOpenedFiles"
        << "folder" << QStringList{"a.kes.kes", "plain.txt.kes"};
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

    auto* scripted = new kestrune::testing::ScriptedDialogs;
    scripted->answers << (dialogs == "save" ? out + "/result" : out);
    kestrune::MainWindow window([] { return kSeed; }, scripted);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList paths;
    for (const QString& name : names) paths << dir.filePath(name);

    QuestionAnswerer answerer(answer);
    window.openFiles(paths);
    QCOMPARE(scripted->events.join(u','), dialogs);
    QCOMPARE(listing(out), made);
    // A non-block among the files to decrypt is asked about (and kept by the default answer).
    QCOMPARE(!answerer.later.isEmpty(), answer == QStringLiteral("decryptOpenedFiles"));
    if (!answer.isEmpty()) {
        QVERIFY2(answerer.text.contains(QString::number(names.size())), qPrintable(answerer.text));
        QVERIFY(answerer.buttons.contains(QStringLiteral("文件加密")));
        QVERIFY(answerer.buttons.contains(QStringLiteral("文件解密")));
    } else {
        QVERIFY(answerer.text.isEmpty());
    }
    // What was written is what the command it went to makes.
    if (made == QStringList{"result"}) {
        const QByteArray result = readAll(out + "/result");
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

QTEST_MAIN(OpenedFilesTest)
#include "opened_files_test.moc"
