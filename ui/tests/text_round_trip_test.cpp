// 动态加密解密: what the three boxes show after a click, for the keys, the plaintexts and the
// blocks that matter.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "cipher/mask_generator.h"
#include "text/text_codec.h"
#include "ui/edit_box_text.h"
#include "ui/main_window.h"
#include "ui/sample_text.h"
#include "ui/tests/shown_text.h"

using kestrune::BlockSeed;
using kestrune::Bytes;
using kestrune::MainWindow;

namespace {

// A fixed seed, so an encryption the window makes and one made directly in a test give the same
// block for the same plaintext and key.
constexpr BlockSeed kPinnedSeed{0x12345678, 181};

// The text 加密后内容 or 解密后内容 holds after showing bytes.
std::string shown(const Bytes& bytes) {
    // The block as the window shows it: decoded only up to its first zero byte, with every line
    // break turned into CR LF as the multi-line box gives it back, so it can be compared with what
    // editBoxText reads.
    return readBackFromMultiLineBox(kestrune::BytesToText(bytes));
}

// The window with every encryption seeded by `seed`, counting the draws.
struct Window {
    // The lambda captures this, which is why copying is deleted below. Each encryption gets
    // `seed`, and seedDraws counts each time the window asks for one, so a test can tell whether
    // an encryption ran at all.
    explicit Window(BlockSeed seed = kPinnedSeed)
        : window(std::make_unique<MainWindow>([this, seed] {
              ++seedDraws;
              return seed;
          })) {}
    // The window's own seed source, such as the default one; seedDraws is not counted and stays 0.
    explicit Window(kestrune::SeedSource seeds)
        : window(std::make_unique<MainWindow>(std::move(seeds))) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The name must be one the window gives a box, since the looked-up pointer is dereferenced as
    // it is.
    QPlainTextEdit& box(const char* name) const {
        return *window->findChild<QPlainTextEdit*>(QString::fromUtf8(name));
    }
    QLineEdit& keyBox(const char* name) const {
        return *window->findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    std::string text(const char* name) const { return kestrune::editBoxText(box(name)); }
    std::string key(const char* name) const { return kestrune::editBoxText(keyBox(name)); }

    // Fills the three input boxes before a click; the round trip reads them only when the button
    // is pressed.
    void setTexts(const std::string& plain, const std::string& encryptionKey,
                  const std::string& decryptionKey) const {
        kestrune::setEditBoxText(box("待加密内容"), plain);
        keyBox("加密key").setText(QString::fromStdString(encryptionKey));
        keyBox("解密key").setText(QString::fromStdString(decryptionKey));
    }
    // A real mouse click on the round-trip button, so the window's own slot does the work.
    void click() const {
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("动态加密解密")),
                          Qt::LeftButton);
    }

    int seedDraws = 0;
    std::unique_ptr<MainWindow> window;
};

// The expected block, built without the window from the same text codec, key conversion and
// cipher, with a seed source that always returns `seed`.
Bytes encrypt(const std::string& plain, const std::string& key, BlockSeed seed) {
    return kestrune::DynamicEncrypt(kestrune::TextToBytes(plain), kestrune::KeyTextFromUtf8(key),
                                    [seed] { return seed; });
}

}  // namespace

class TextRoundTripTest : public QObject {
    Q_OBJECT

private slots:
    void equalKeysGiveThePlaintextBack_data();
    void equalKeysGiveThePlaintextBack();
    void keyBoxesAreReadAtTheClick_data();
    void keyBoxesAreReadAtTheClick();
    void twoClicksDifferInTheBlockOnly();
    void emptyPlaintextClearsBothResults();
    void shownBlockStopsAtItsFirstZeroByte_data();
    void shownBlockStopsAtItsFirstZeroByte();
};

void TextRoundTripTest::equalKeysGiveThePlaintextBack_data() {
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("key");

    const QString defaultKey = QString::fromUtf8(kestrune::DefaultKeyText);
    QTest::newRow("sample text") << QString::fromStdString(kestrune::sampleText()) << defaultKey;
    QTest::newRow("CR LF lines") << QStringLiteral(
                                        "第一行\r\n\r\n  第三行，前有空行\r\nlast line\r\n")
                                 << defaultKey;
    QTest::newRow("own Chinese key")
        << QStringLiteral("会议改到周四下午三点。") << QStringLiteral("口令 2024");
    QTest::newRow("one byte") << QStringLiteral("x") << QStringLiteral("k");
    QTest::newRow("character outside GBK") << QStringLiteral("温度 25℃ ₿") << defaultKey;
}

// With equal keys, the decrypted box gives the plaintext back and the encrypted box shows the
// pinned block. The single click draws exactly one seed, and the plaintext box is left as it was.
void TextRoundTripTest::equalKeysGiveThePlaintextBack() {
    QFETCH(QString, plain);
    QFETCH(QString, key);

    Window w;
    w.setTexts(plain.toStdString(), key.toStdString(), key.toStdString());
    w.click();

    QCOMPARE(QString::fromStdString(w.text("解密后内容")), plain);
    QCOMPARE(w.text("加密后内容"),
             shown(encrypt(plain.toStdString(), key.toStdString(), kPinnedSeed)));
    QCOMPARE(w.seedDraws, 1);
    QCOMPARE(QString::fromStdString(w.text("待加密内容")), plain);
}

// An empty key box stands for DefaultKeyText, so an empty key and the default key match in either
// box. A single space is a key of its own and does not match.
void TextRoundTripTest::keyBoxesAreReadAtTheClick_data() {
    QTest::addColumn<QString>("encryptionKey");
    QTest::addColumn<QString>("decryptionKey");
    QTest::addColumn<bool>("plaintextBack");

    const QString defaultKey = QString::fromUtf8(kestrune::DefaultKeyText);
    QTest::newRow("different keys")
        << QStringLiteral("甲方口令") << QStringLiteral("乙方口令") << false;
    QTest::newRow("keys swapped") << QStringLiteral("乙方口令") << QStringLiteral("甲方口令")
                                  << false;
    QTest::newRow("both empty") << QString() << QString() << true;
    QTest::newRow("empty encryption key is the default key") << QString() << defaultKey << true;
    QTest::newRow("empty decryption key is the default key") << defaultKey << QString() << true;
    QTest::newRow("empty against own key") << QString() << QStringLiteral("乙方口令") << false;
    QTest::newRow("a space is not empty") << QStringLiteral(" ") << QString() << false;
}

void TextRoundTripTest::keyBoxesAreReadAtTheClick() {
    QFETCH(QString, encryptionKey);
    QFETCH(QString, decryptionKey);
    QFETCH(bool, plaintextBack);

    const std::string plain = "明天上午九点，在老地方见面。\r\nBring the map.";
    Window w;
    w.setTexts(plain, encryptionKey.toStdString(), decryptionKey.toStdString());
    w.click();

    // The expected decryption comes from the same block under the decryption key. The decrypted
    // box is checked even where the keys differ and the result is not the plaintext.
    const Bytes block = encrypt(plain, encryptionKey.toStdString(), kPinnedSeed);
    const Bytes expected =
        kestrune::DynamicDecrypt(block, kestrune::KeyTextFromUtf8(decryptionKey.toStdString()));
    QCOMPARE(w.text("加密后内容"), shown(block));
    QCOMPARE(w.text("解密后内容"), shown(expected));
    QCOMPARE(w.text("解密后内容") == plain, plaintextBack);
    // Read, never written: an empty box stays empty.
    QCOMPARE(QString::fromStdString(w.key("加密key")), encryptionKey);
    QCOMPARE(QString::fromStdString(w.key("解密key")), decryptionKey);
}

// With the program's own seeds: the first click after start draws mask byte 43 from the
// process-wide generator, the next one a different mask, so the blocks differ.
void TextRoundTripTest::twoClicksDifferInTheBlockOnly() {
    // Resets the process-wide generator, so the click's mask is the first draw of a fresh
    // generator, 43 as the check below pins.
    kestrune::MaskGenerator::resetProcessWideForTesting();
    Window w(MainWindow::defaultSeedSource());
    const std::string plain = w.text("待加密内容");

    w.click();
    // A generator stepped alongside the window's. After one click its state must equal the
    // process-wide one, which shows the click drew exactly one mask.
    kestrune::MaskGenerator fresh;
    QCOMPARE(fresh.next(), std::uint8_t{43});
    QCOMPARE(kestrune::MaskGenerator::processWide().state(), fresh.state());
    const std::string firstBlock = w.text("加密后内容");
    QCOMPARE(w.text("解密后内容"), plain);

    // The second click draws one more mask, so stepping the fresh generator once more keeps the
    // two states equal.
    w.click();
    (void)fresh.next();
    QCOMPARE(kestrune::MaskGenerator::processWide().state(), fresh.state());
    // A new mask gives a different block, yet the decryption still gives the plaintext back.
    QVERIFY(w.text("加密后内容") != firstBlock);
    QCOMPARE(w.text("解密后内容"), plain);
}

// The window starts with a plaintext, so the first click fills both result boxes. A click on an
// emptied plaintext must then clear them.
void TextRoundTripTest::emptyPlaintextClearsBothResults() {
    Window w;
    w.click();
    QVERIFY(!w.text("加密后内容").empty());
    QVERIFY(!w.text("解密后内容").empty());

    kestrune::setEditBoxText(w.box("待加密内容"), "");
    w.click();
    QCOMPARE(w.text("加密后内容"), std::string());
    QCOMPARE(w.text("解密后内容"), std::string());
    QCOMPARE(w.seedDraws, 1);  // nothing encrypted, so no seed used up
}

// The stamp is the uptime bytes XORed with the mask, so an uptime byte equal to the mask puts a
// zero into the header; the lock word then holds NOT mask XOR stamp.
void TextRoundTripTest::shownBlockStopsAtItsFirstZeroByte_data() {
    QTest::addColumn<uint>("uptime");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("shownBytes");

    // Header D4 D4 D4 D4 00 2B 2B 2B: two characters shown.
    QTest::newRow("zero in the stamp") << 0x0000002Bu << 43 << 4;
    // Header 00 D4 D4 D4 D4 2B 2B 2B: nothing shown.
    QTest::newRow("zero first") << 0x000000FFu << 43 << 0;
}

// The expected block is encrypted under DefaultKeyText, the key the window's untouched key boxes
// must stand for if the bytes are to match.
void TextRoundTripTest::shownBlockStopsAtItsFirstZeroByte() {
    QFETCH(uint, uptime);
    QFETCH(int, mask);
    QFETCH(int, shownBytes);

    const BlockSeed seed{uptime, static_cast<std::uint8_t>(mask)};
    Window w(seed);
    const std::string plain = w.text("待加密内容");
    w.click();

    const Bytes block = encrypt(plain, std::string(kestrune::DefaultKeyText), seed);
    // Turned back into code-page bytes, the shown text must be exactly the block's prefix before
    // its first zero. For the "zero in the stamp" row that is 4 bytes, followed by the zero at
    // index 4.
    const Bytes shown = kestrune::TextToBytes(w.text("加密后内容"));
    QCOMPARE(shown.size(), static_cast<std::size_t>(shownBytes));
    QCOMPARE(block.at(shown.size()), std::uint8_t{0});
    QVERIFY(std::equal(shown.begin(), shown.end(), block.begin()));
    // Decryption works on the block itself, not the cut-off text, so the plaintext still comes
    // back.
    QCOMPARE(w.text("解密后内容"), plain);
}

QTEST_MAIN(TextRoundTripTest)
#include "text_round_trip_test.moc"
