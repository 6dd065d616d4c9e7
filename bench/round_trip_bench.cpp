// The window's 动态加密解密 on a 5 MB text, as the user waits for it: the click, and the boxes
// painted with what it shows. One row per kind of block, since what 加密后内容 shows depends on
// where the block's first zero byte falls and on how many line breaks its bytes happen to make.
//
//   QT_QPA_PLATFORM=offscreen build/bench/round_trip_bench

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <limits>
#include <string>

#include "cipher/dynamic_cipher.h"
#include "text/text_codec.h"
#include "ui/edit_box_text.h"
#include "ui/main_window.h"
#include "ui/sample_text.h"

using kestrune::BlockSeed;
using kestrune::Bytes;

namespace {

constexpr std::size_t kTextBytes = 5'000'000;

// The sample document repeated to kTextBytes bytes in the code page (cut on a line break).
std::string bigText() {
    const std::string sample = kestrune::sampleText();
    const std::size_t sampleBytes = kestrune::TextToBytes(sample).size();
    std::string text;
    for (std::size_t bytes = 0; bytes + sampleBytes <= kTextBytes; bytes += sampleBytes) {
        text += sample;
    }
    return text;
}

enum class BlockKind { OneLongLine, ManyLines, EarlyZero };

// A seed whose block for plain under the default key is of the kind asked for.
BlockSeed seedFor(const Bytes& plain, BlockKind kind) {
    const std::string key(kestrune::DefaultKeyText);
    for (std::uint32_t uptime = 1;; uptime += 7919) {
        for (int mask = 2; mask <= 255; mask += 17) {
            const BlockSeed seed{uptime, static_cast<std::uint8_t>(mask)};
            const Bytes block = kestrune::DynamicEncrypt(plain, key, [seed] { return seed; });
            const auto zero = std::find(block.begin(), block.end(), std::uint8_t{0});
            const auto zeroAt = static_cast<std::size_t>(zero - block.begin());
            const auto breaks = std::count_if(
                block.begin(), zero, [](std::uint8_t b) { return b == '\n' || b == '\r'; });
            switch (kind) {
                case BlockKind::OneLongLine:
                    if (zero == block.end() && breaks == 0) return seed;
                    break;
                case BlockKind::ManyLines:
                    if (zero == block.end() && breaks > 10'000) return seed;
                    break;
                case BlockKind::EarlyZero:
                    if (zeroAt < 100) return seed;
                    break;
            }
        }
    }
}

}  // namespace

class RoundTripBench : public QObject {
    Q_OBJECT

private slots:
    void click_data();
    void click();
    void layoutOfOneLongLine();
};

void RoundTripBench::click_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("whole block shown, one line") << int(BlockKind::OneLongLine);
    QTest::newRow("whole block shown, many lines") << int(BlockKind::ManyLines);
    QTest::newRow("block shown up to an early zero byte") << int(BlockKind::EarlyZero);
}

void RoundTripBench::click() {
    QFETCH(int, kind);
    static const std::string text = bigText();
    static const Bytes plain = kestrune::TextToBytes(text);
    const BlockSeed seed = seedFor(plain, static_cast<BlockKind>(kind));

    kestrune::MainWindow window([seed] { return seed; });
    kestrune::setEditBoxText(*window.findChild<QPlainTextEdit*>(QStringLiteral("待加密内容")),
                             text);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* button = window.findChild<QPushButton*>(QStringLiteral("动态加密解密"));
    QBENCHMARK {
        button->click();
        window.repaint();
    }
    // What the click showed: the block's text up to its first zero byte.
    const Bytes block =
        kestrune::DynamicEncrypt(plain, kestrune::DefaultKeyText, [seed] { return seed; });
    const auto* encrypted = window.findChild<QPlainTextEdit*>(QStringLiteral("加密后内容"));
    QCOMPARE(kestrune::editBoxText(*encrypted).size() > 0, kestrune::BytesToText(block).size() > 0);
}

// The least a click on the one-line block can cost: Qt laying that line out once, in the box's
// font, as a box that scrolls instead of wrapping must.
void RoundTripBench::layoutOfOneLongLine() {
    static const Bytes plain = kestrune::TextToBytes(bigText());
    const BlockSeed seed = seedFor(plain, BlockKind::OneLongLine);
    const Bytes block =
        kestrune::DynamicEncrypt(plain, kestrune::DefaultKeyText, [seed] { return seed; });
    const std::string text = kestrune::BytesToText(block);
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));

    kestrune::MainWindow window([seed] { return seed; });
    const QFont font = window.findChild<QPlainTextEdit*>(QStringLiteral("加密后内容"))->font();
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    qreal width = 0;
    QBENCHMARK {
        QTextLayout layout(line, font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine only = layout.createLine();
        only.setLineWidth(std::numeric_limits<int>::max());
        layout.endLayout();
        width = only.naturalTextWidth();
    }
    QVERIFY(width > 0);
}

QTEST_MAIN(RoundTripBench)
#include "round_trip_bench.moc"
