// Getting and replacing the whole text of the edit boxes: line breaks, invalid bytes, and any
// bytes at all shown without harm.

#include "ui/edit_box_text.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/text_codec.h"
#include "ui/tests/shown_text.h"

namespace {

// Turns a std::string into a QByteArray, so results compare directly with byte literals and
// QCOMPARE prints them on a mismatch.
QByteArray bytes(const std::string& text) {
    return QByteArray::fromStdString(text);
}

}  // namespace

class EditBoxTextTest : public QObject {
    Q_OBJECT

private slots:
    void multiLineBox_data();
    void multiLineBox();
    void shiftEnterIsALineBreak();
    void keyBox_data();
    void keyBox();
    void anyBytesShowWithoutHarm_data();
    void anyBytesShowWithoutHarm();
};

void EditBoxTextTest::multiLineBox_data() {
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("got");
    QTest::addColumn<int>("lines");

    // Even an empty box has one block, so the expected line count is 1.
    QTest::newRow("empty") << QByteArray() << QByteArray() << 1;
    QTest::newRow("CR LF") << QByteArray("一\r\n二") << QByteArray("一\r\n二") << 2;
    // A trailing LF also becomes CR LF and opens an empty last block, which gives 3 blocks for two
    // line breaks.
    QTest::newRow("lone LF") << QByteArray("一\n二\n") << QByteArray("一\r\n二\r\n") << 3;
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a\r\nb") << 2;
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n") << QByteArray("\r\n\r\n") << 3;
    // CR LF, a lone LF and a lone CR each count as one break. Three breaks make 4 blocks, and each
    // break reads back as CR LF.
    QTest::newRow("mixed") << QByteArray("a\r\n\nb\r") << QByteArray("a\r\n\r\nb\r\n") << 4;
    // Each invalid byte becomes U+FFFD: the lone FF, and the C3 that is left without a
    // continuation byte.
    QTest::newRow("invalid UTF-8") << QByteArray("a\xFF\xC3z") << QByteArray("a\uFFFD\uFFFDz") << 1;
    QTest::newRow("no-break space and tab kept")
        << QByteArray("a\u00A0b\tc") << QByteArray("a\u00A0b\tc") << 1;
}

void EditBoxTextTest::multiLineBox() {
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, got);
    QFETCH(int, lines);

    QPlainTextEdit box;
    kestrune::setEditBoxText(box, set.toStdString());
    QCOMPARE(bytes(kestrune::editBoxText(box)), got);
    QCOMPARE(box.blockCount(), lines);
}

void EditBoxTextTest::shiftEnterIsALineBreak() {
    QPlainTextEdit box;
    QTest::keyClicks(&box, QStringLiteral("up"));
    // Shift+Return inserts a soft break inside the same paragraph rather than starting a new
    // block. The test requires it to read back as CR LF, just like Return.
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&box, QStringLiteral("down"));
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(bytes(kestrune::editBoxText(box)), QByteArray("up\r\ndown\r\n"));
}

void EditBoxTextTest::keyBox_data() {
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("got");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("spaces") << QByteArray("  ") << QByteArray("  ");
    QTest::newRow("Chinese and symbols") << QByteArray("钥匙%=~(^;") << QByteArray("钥匙%=~(^;");
    QTest::newRow("invalid UTF-8") << QByteArray("k\xFE") << QByteArray("k\uFFFD");
    QTest::newRow("40000 characters") << QByteArray(40000, 'k') << QByteArray(40000, 'k');
}

void EditBoxTextTest::keyBox() {
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, got);

    QLineEdit box;
    // QLineEdit's default maximum length is 32767, which would cut the 40000-character row short.
    box.setMaxLength(std::numeric_limits<int>::max());
    kestrune::setEditBoxText(box, set.toStdString());
    QCOMPARE(bytes(kestrune::editBoxText(box)), got);
}

// Blocks shown as text are arbitrary bytes: whatever they decode to must show, read back as
// the same text (line breaks aside), and survive another trip through the code page.
void EditBoxTextTest::anyBytesShowWithoutHarm_data() {
    QTest::addColumn<QByteArray>("input");

    QByteArray everyByte;
    for (int value = 1; value < 256; ++value) everyByte.append(static_cast<char>(value));
    QTest::newRow("every byte value") << everyByte;

    QByteArray everyPair;
    // Every lead byte from 0x80 upward is paired with every trail byte from 1 upward, so each
    // two-byte sequence the code page could form is decoded at least once.
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int trail = 1; trail < 0x100; ++trail) {
            everyPair.append(static_cast<char>(lead)).append(static_cast<char>(trail));
        }
    }
    QTest::newRow("every lead byte with every trail byte") << everyPair;

    // A fixed seed makes the random row the same bytes on every run.
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray noise;
    for (int i = 0; i < 200000; ++i) noise.append(static_cast<char>(byte(random)));
    QTest::newRow("random bytes with zeros") << noise;

    // Multi-byte sequences cut off at the end of the block must still decode and show.
    QTest::newRow("lone lead bytes at the end") << QByteArray("\xB0\xA1\x81");
    QTest::newRow("half a four-byte form") << QByteArray("\x81\x30\x81");
}

void EditBoxTextTest::anyBytesShowWithoutHarm() {
    QFETCH(QByteArray, input);

    const std::vector<std::uint8_t> block(input.begin(), input.end());
    const std::string text = kestrune::BytesToText(block);
    QPlainTextEdit box;
    kestrune::setEditBoxText(box, text);
    const std::string shown = kestrune::editBoxText(box);

    // The text must read back as readBackFromMultiLineBox predicts. Encoding it to bytes and
    // decoding again must then return the same text.
    QCOMPARE(shown, readBackFromMultiLineBox(text));
    QCOMPARE(kestrune::BytesToText(kestrune::TextToBytes(shown)), shown);
}

QTEST_MAIN(EditBoxTextTest)
#include "edit_box_text_test.moc"
