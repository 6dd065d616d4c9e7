// The result boxes' clipboard entries, used as a user uses them: right-click, pick the entry,
// and the real clipboard (which works on the offscreen platform) in between.

#include "ui/armor_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <memory>
#include <string>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"
#include "testdata/armor_fixtures.h"
#include "text/text_codec.h"
#include "ui/edit_box_text.h"
#include "ui/main_window.h"
#include "ui/tests/shown_text.h"

using kestrune::ArmorClipboard;
using kestrune::BlockSeed;
using kestrune::Bytes;
using kestrune::MainWindow;

namespace {

// The windows under test get the same seed source as blockOf, so DynamicEncrypt gives the same
// bytes in both. That lets a test rebuild, outside the window, the exact block the window shows or
// puts on the clipboard.
constexpr BlockSeed kSeed{0x0BADF00D, 121};

// Looks a box up by its object name and returns null when no widget has that name. The helpers
// below dereference the result, so every name passed must be one the window really has.
QPlainTextEdit* box(const MainWindow& window, const char* name) {
    return window.findChild<QPlainTextEdit*>(QString::fromUtf8(name));
}

QLineEdit* keyBox(const MainWindow& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromUtf8(name));
}

// Reads a box through editBoxText, the same call the window's text goes through. Expected values
// therefore carry that function's line breaks, which are CR LF, as edit_box_text_test shows.
std::string text(const MainWindow& window, const char* name) {
    return kestrune::editBoxText(*box(window, name));
}

// Opens the context menu of a box as a right click would, and returns it.
QMenu* openContextMenu(QPlainTextEdit* target) {
    // The event carries both the point in the viewport and the same point mapped to the screen, as
    // a real right click does.
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->viewport()->mapToGlobal(at));
    // Whatever popup is active after the event is taken to be the box's menu. If none is up, the
    // cast gives null, and every caller checks that with QVERIFY.
    QApplication::sendEvent(target->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Matches the visible caption exactly and returns the first entry that has it, or null.
QAction* findAction(const QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions()) {
        if (action->text() == caption) return action;
    }
    return nullptr;
}

// Picks an entry with the mouse, which closes the menu and then runs the entry.
void pick(QMenu* menu, QAction* action) {
    // Clicks the centre of the entry's rectangle inside the menu, so the entry runs through the
    // menu's own mouse handling rather than through a direct trigger().
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Answers the next message box with its OK button once it is up, keeping its text.
struct MessageCatcher {
    // Polls every 20 ms rather than waiting once, so the check keeps running while a modal box
    // runs its own event loop inside the picked entry. When a box is found, its text is kept, OK
    // is pressed and the timer stops. A stopped timer therefore means a message was seen. If no
    // box comes, the timer runs until the catcher is destroyed.
    MessageCatcher() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->button(QMessageBox::Ok)->click();
                timer.stop();
            }
        });
        timer.start();
    }
    QTimer timer;
    QString text;
};

// Encrypts exactly as the window does with the fixed seed. The expected block, its armor and the
// wrong-key result can then be computed without a window.
Bytes blockOf(const std::string& plain, const std::string& key) {
    return kestrune::DynamicEncrypt(kestrune::TextToBytes(plain), kestrune::KeyTextFromUtf8(key),
                                    [] { return kSeed; });
}

}  // namespace

class ArmorClipboardTest : public QObject {
    Q_OBJECT

private slots:
    void copyEntryPutsTheLastBlockOnTheClipboard();
    void copyEntryIsDisabledWithoutABlock();
    void decryptEntry_data();
    void decryptEntry();
    void decryptsTheFixtures_data();
    void decryptsTheFixtures();
    void boxesNameTheirEntries_data();
    void boxesNameTheirEntries();
};

void ArmorClipboardTest::copyEntryPutsTheLastBlockOnTheClipboard() {
    MainWindow window([] { return kSeed; });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The plaintext mixes CR LF, characters outside the Basic Multilingual Plane and ASCII, so
    // surrogate pairs have to survive encryption, armoring and the clipboard.
    const std::string plain = "第一行\r\n🔑 and 𠀀, then a line of ASCII";
    kestrune::setEditBoxText(*box(window, "待加密内容"), plain);
    window.findChild<QPushButton*>(QStringLiteral("动态加密解密"))->click();
    const std::string shownBlock = text(window, "加密后内容");
    const std::string shownResult = text(window, "解密后内容");
    // Other text goes on the clipboard first, so the comparison below proves the entry wrote the
    // clipboard rather than finding the armor already there.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    QMenu* menu = openContextMenu(box(window, "加密后内容"));
    QVERIFY(menu != nullptr);
    // The box's own entries stay, ours comes after them.
    QStringList names;
    for (const QAction* action : menu->actions()) names << action->objectName();
    QVERIFY2(
        names.contains(QStringLiteral("edit-copy")) && names.contains(QStringLiteral("select-all")),
        qPrintable(names.join(u',')));
    QAction* copy = findAction(menu, ArmorClipboard::kCopyCaption);
    QVERIFY(copy != nullptr);
    // The added entry must be the menu's last action, after the box's own entries.
    QCOMPARE(menu->actions().last(), copy);
    QVERIFY(copy->isEnabled());
    pick(menu, copy);

    // The sign that it copied: a tooltip at the box, not a box to answer.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), ArmorClipboard::kCopiedSign);
    // No modal widget is up, which shows the copy was reported only by the tooltip.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QToolTip::hideText();

    const Bytes block = blockOf(plain, std::string(kestrune::DefaultKeyText));
    const QString clip = QGuiApplication::clipboard()->text();
    // The clipboard must hold exactly ArmorBlock of the rebuilt block. DearmorBlock must then read
    // it back with no error and the same bytes.
    QCOMPARE(clip.toStdString(), kestrune::ArmorBlock(block));
    const kestrune::DearmoredBlock read = kestrune::DearmorBlock(clip.toStdString());
    QCOMPARE(int(read.error), int(kestrune::ArmorError::None));
    QVERIFY(read.block == block);
    // Copying changes nothing the round trip showed.
    QCOMPARE(text(window, "加密后内容"), shownBlock);
    QCOMPARE(text(window, "解密后内容"), shownResult);

    // An empty plaintext makes no block; the entry then has nothing to copy.
    kestrune::setEditBoxText(*box(window, "待加密内容"), "");
    // Running the round trip on an empty plaintext leaves no block, so the copy entry is expected
    // to be disabled.
    window.findChild<QPushButton*>(QStringLiteral("动态加密解密"))->click();
    menu = openContextMenu(box(window, "加密后内容"));
    QVERIFY(menu != nullptr);
    QVERIFY(!findAction(menu, ArmorClipboard::kCopyCaption)->isEnabled());
    menu->close();
}

void ArmorClipboardTest::copyEntryIsDisabledWithoutABlock() {
    // A window with no round trip run yet has no block at all.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QMenu* menu = openContextMenu(box(window, "加密后内容"));
    QVERIFY(menu != nullptr);
    QAction* copy = findAction(menu, ArmorClipboard::kCopyCaption);
    QVERIFY(copy != nullptr);
    QVERIFY(!copy->isEnabled());
    menu->close();
    // The other box has the other entry only.
    menu = openContextMenu(box(window, "解密后内容"));
    QVERIFY(menu != nullptr);
    QVERIFY(findAction(menu, ArmorClipboard::kDecryptCaption) != nullptr);
    QVERIFY(findAction(menu, ArmorClipboard::kCopyCaption) == nullptr);
    menu->close();
}

// Each row gives the clipboard text, the decryption key, the text expected in 解密后内容, the start of
// the expected message (empty when none is expected) and whether the unchecked note should appear.
void ArmorClipboardTest::decryptEntry_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("decryptionKey");
    QTest::addColumn<QString>("shown");    // in 解密后内容 afterwards, when no message
    QTest::addColumn<QString>("message");  // the start of the message, when there is one
    QTest::addColumn<bool>("unchecked");   // the note that the block had no check line

    const std::string plain = "机密文件\r\n第二行 with 🔑";
    const std::string key = "my key";
    const Bytes block = blockOf(plain, key);
    const QString armored = QString::fromStdString(kestrune::ArmorBlock(block));
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    const QString untouched = QStringLiteral("(untouched)");

    // A refused row expects the box to still show the "(untouched)" sentinel that decryptEntry
    // writes into it first.
    QTest::newRow("armored block") << armored << q(key) << q(plain) << QString() << false;
    QString mail = QStringLiteral("你好，\r\n\r\n") + armored;
    // Turns every LF into CR LF. The next replace undoes the doubling where the armor already had
    // CR LF: "\r\n" first becomes "\r\r\n", then becomes "\r\n" again.
    mail.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    mail.replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n"));
    QTest::newRow("in a mail, CR LF, text before and after")
        << mail + QStringLiteral("\r\n-- \r\n张三\r\n") << q(key) << q(plain) << QString() << false;
    // The expected text is what DynamicDecrypt gives with the wrong key, passed through
    // readBackFromMultiLineBox, because the box normalizes line breaks and invalid bytes before
    // the text is read back.
    QTest::newRow("wrong key shows what a wrong key gives")
        << armored << QStringLiteral("other key")
        << q(readBackFromMultiLineBox(kestrune::BytesToText(
               kestrune::DynamicDecrypt(block, kestrune::KeyTextFromUtf8("other key")))))
        << QString() << false;
    // A block made with an empty key, opened with an empty key box, must give the plaintext back.
    QTest::newRow("empty key box is the built-in key")
        << q(kestrune::ArmorBlock(blockOf(plain, ""))) << QString() << q(plain) << QString()
        << false;

    QTest::newRow("empty clipboard")
        << QString() << q(key) << untouched << QStringLiteral("剪贴板中没有加密块") << false;
    QTest::newRow("plain text") << QStringLiteral("just some words") << q(key) << untouched
                                << QStringLiteral("剪贴板中没有加密块") << false;
    QString broken = armored;
    broken[40] = QLatin1Char('*');
    QTest::newRow("broken Base64")
        << broken << q(key) << untouched
        << QStringLiteral("剪贴板中的加密块无法读取（第 2 行）：含有不属于 Base64 的字符 '*'")
        << false;
    // Keeps everything before "-----END", so the block has a BEGIN line but no end line.
    QTest::newRow("missing END") << armored.left(armored.indexOf(QStringLiteral("-----END")))
                                 << q(key) << untouched
                                 << QStringLiteral("剪贴板中的加密块无法读取：缺少结束行") << false;
    QTest::newRow("two different blocks")
        << armored + q(kestrune::ArmorBlock(blockOf("other", key))) << q(key) << untouched
        << QStringLiteral("剪贴板中的加密块无法读取（第 %1 行）：有不止一个")
               .arg(armored.count(QLatin1Char('\n')) + 1)
        << false;
    // Two identical copies of the block are accepted as one and decrypt normally.
    QTest::newRow("the same block twice, as in a mail's text and HTML parts")
        << armored + QStringLiteral("<pre>") + armored + QStringLiteral("</pre>") << q(key)
        << q(plain) << QString() << false;
    // Armor made before check lines: opens, with the note beside the result.
    QString old = armored;
    // Deletes each line that starts with '=', together with the LF before it, which removes the
    // check line. The block must still open, with the unchecked note shown.
    old.remove(QRegularExpression(QStringLiteral("\n=[^\n]*")));
    QTest::newRow("older armor without a check line")
        << old << q(key) << q(plain) << QString() << true;
    QString lost = armored;
    lost.remove(QRegularExpression(QStringLiteral("\n[^\n=-][^\n]*(?=\n=)")));
    QTest::newRow("a lost line") << lost << q(key) << untouched
                                 << QStringLiteral(
                                        "剪贴板中的加密块无法读取（第 2 行）：长度与校验行不符")
                                 << false;
    // Eight bytes armor without error but are too short to hold data, so the refusal must come
    // after the armor has been read.
    QTest::newRow("a block too short to carry data")
        << q(kestrune::ArmorBlock(Bytes(8, 0xAB))) << q(key) << untouched
        << QStringLiteral("剪贴板中的加密块太短") << false;
}

void ArmorClipboardTest::decryptEntry() {
    QFETCH(QString, clipboard);
    QFETCH(QString, decryptionKey);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    QFETCH(bool, unchecked);

    // Hides any tooltip left over from an earlier row, so the note checks below see only this
    // row's tooltip.
    QToolTip::hideText();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The sentinel text shows afterwards whether a refused decrypt left the box alone.
    kestrune::setEditBoxText(*box(window, "解密后内容"), "(untouched)");
    keyBox(window, "解密key")->setText(decryptionKey);
    QGuiApplication::clipboard()->setText(clipboard);

    QMenu* menu = openContextMenu(box(window, "解密后内容"));
    QVERIFY(menu != nullptr);
    QAction* decrypt = findAction(menu, ArmorClipboard::kDecryptCaption);
    QVERIFY(decrypt != nullptr);
    // The catcher is created before the pick so that its timer is already running while the entry
    // shows a message.
    MessageCatcher catcher;
    pick(menu, decrypt);

    // When a message is expected, waits until the catcher has answered it. When none is expected,
    // the condition holds at once, and the check below requires that nothing was caught.
    QTRY_VERIFY(!catcher.timer.isActive() || message.isEmpty());
    if (message.isEmpty()) {
        QVERIFY2(catcher.text.isEmpty(), qPrintable(catcher.text));
    } else {
        QVERIFY2(catcher.text.startsWith(message), qPrintable(catcher.text));
        // The focus comes back to the window once the message is answered.
        QTRY_VERIFY(window.isActiveWindow());
    }
    QCOMPARE(QString::fromStdString(text(window, "解密后内容")), shown);
    if (unchecked) {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), ArmorClipboard::kUncheckedSign);
    } else {
        // Passes when no tooltip is up or when it shows some other text.
        QVERIFY(!QToolTip::isVisible() || QToolTip::text() != ArmorClipboard::kUncheckedSign);
    }
    QToolTip::hideText();
    // The clipboard is read, never written.
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

// A fixture file as text on the clipboard: UTF-16 by its byte-order mark, UTF-8 otherwise.
QString clipboardTextOf(const std::string& bytes) {
    // FF FE marks little-endian and FE FF big-endian; any other start is read as UTF-8. Code units
    // are taken in pairs after the two-byte mark, and an odd last byte is dropped. For example, FF
    // FE 41 00 gives 0x41 | 0x00 << 8, which is 'A'.
    const bool little = bytes.starts_with("\xFF\xFE");
    if (!little && !bytes.starts_with("\xFE\xFF")) {
        return QString::fromStdString(bytes);
    }
    QString text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text += QChar(static_cast<char16_t>(little ? first | second << 8 : first << 8 | second));
    }
    return text;
}

void ArmorClipboardTest::decryptsTheFixtures_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("line");
    // One row per fixture, named by its file. outcome is "checked", "unchecked" or a reason name.
    // line is the line the message must cite, or 0 for none.
    for (const kestrune::testing::ArmorFixture& fixture : kestrune::testing::ReadArmorFixtures()) {
        QTest::newRow(fixture.file.c_str())
            << clipboardTextOf(kestrune::testing::ReadArmorFixtureFile(fixture.file))
            << QString::fromStdString(fixture.outcome) << static_cast<int>(fixture.line);
    }
}

// The table of armor as real mail and chat libraries pass it on (testdata/armor), pasted: each
// decrypts, with the note beside it when it had no check line, or is refused with its reason.
void ArmorClipboardTest::decryptsTheFixtures() {
    QFETCH(QString, clipboard);
    QFETCH(QString, outcome);
    QFETCH(int, line);
    // Maps each refusal outcome to the words its message must contain.
    const QMap<QString, QString> reasons = {
        {QStringLiteral("SeveralBlocks"), QStringLiteral("有不止一个加密块")},
        {QStringLiteral("LengthMismatch"), QStringLiteral("有一行丢失或多出")},
        {QStringLiteral("ChecksumMismatch"), QStringLiteral("有一行被改动或调换")},
        {QStringLiteral("BadCharacter"), QStringLiteral("含有不属于 Base64 的字符 '*'")},
        {QStringLiteral("EmptyLine"), QStringLiteral("加密块中间有空行")},
        {QStringLiteral("MissingEnd"), QStringLiteral("缺少结束行")},
        {QStringLiteral("NoBlock"), QStringLiteral("剪贴板中没有加密块")},
    };
    const bool opens =
        outcome == QStringLiteral("checked") || outcome == QStringLiteral("unchecked");
    // An outcome that is neither an opening nor a known reason fails the row instead of passing
    // untested.
    QVERIFY(opens || reasons.contains(outcome));

    QToolTip::hideText();
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    kestrune::setEditBoxText(*box(window, "解密后内容"), "(untouched)");
    // Every fixture uses the same key, so every opening must give ArmorFixturePlainText.
    keyBox(window, "解密key")->setText(QString::fromUtf8(kestrune::testing::kArmorFixtureKey));
    QGuiApplication::clipboard()->setText(clipboard);
    QMenu* menu = openContextMenu(box(window, "解密后内容"));
    QVERIFY(menu != nullptr);
    MessageCatcher catcher;
    pick(menu, findAction(menu, ArmorClipboard::kDecryptCaption));
    QTRY_VERIFY(!catcher.timer.isActive() || opens);
    if (opens) {
        QVERIFY2(catcher.text.isEmpty(), qPrintable(catcher.text));
        QCOMPARE(text(window, "解密后内容"), kestrune::testing::ArmorFixturePlainText());
        if (outcome == QStringLiteral("unchecked")) {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), ArmorClipboard::kUncheckedSign);
        } else {
            QVERIFY(!QToolTip::isVisible() || QToolTip::text() != ArmorClipboard::kUncheckedSign);
        }
    } else {
        QVERIFY2(catcher.text.contains(reasons[outcome]), qPrintable(catcher.text));
        // The "（第 N 行）" part is checked only for fixtures that name a line.
        if (line > 0) {
            QVERIFY2(catcher.text.contains(QStringLiteral("（第 %1 行）").arg(line)),
                     qPrintable(catcher.text));
        }
        QCOMPARE(text(window, "解密后内容"), std::string("(untouched)"));
    }
    QToolTip::hideText();
}

void ArmorClipboardTest::boxesNameTheirEntries_data() {
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("entry");
    // Each result box is paired with the hint it must carry and the entry that hint names.
    QTest::newRow("加密后内容") << QStringLiteral("加密后内容")
                                << ArmorClipboard::kEncryptedTextHint
                                << ArmorClipboard::kCopyCaption;
    QTest::newRow("解密后内容") << QStringLiteral("解密后内容")
                                << ArmorClipboard::kDecryptedTextHint
                                << ArmorClipboard::kDecryptCaption;
}

// The tooltip and what screen readers hear name the entry; Shift+F10 opens the menu that has it,
// as the Menu key does. The box keeps its place and size.
void ArmorClipboardTest::boxesNameTheirEntries() {
    QFETCH(QString, boxName);
    QFETCH(QString, hint);
    QFETCH(QString, entry);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPlainTextEdit* target = window.findChild<QPlainTextEdit*>(boxName);
    QVERIFY(target != nullptr);
    // The geometry is saved before the menu opens, so the last check can prove that opening the
    // menu neither moves nor resizes the box.
    const QRect place = target->geometry();
    QVERIFY(hint.contains(entry));
    QVERIFY(hint.contains(QStringLiteral("Shift+F10")));
    QCOMPARE(target->toolTip(), hint);
    QVERIFY2(target->accessibleDescription().endsWith(hint),
             qPrintable(target->accessibleDescription()));
    // The box's own description comes first, unchanged.
    QVERIFY(target->accessibleDescription().length() > hint.length());

    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    // The menu appears only after the key event is handled, so the next check polls for it.
    QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
    QVERIFY(findAction(menu, entry) != nullptr);
    menu->close();
    QCOMPARE(target->geometry(), place);
}

QTEST_MAIN(ArmorClipboardTest)
#include "armor_clipboard_test.moc"
