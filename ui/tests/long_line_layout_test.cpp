// The window's boxes keep the glyphs of long lines; that changes how often a line is shaped,
// never what a box shows or how it scrolls.

#include "ui/long_line_layout.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>
#include <memory>

#include "ui/edit_box_text.h"
#include "ui/main_window.h"

using kestrune::LongLineLayout;

namespace {

// The texts below are built as multiples of this length, so every long row reaches it. The last
// test shows that a line of exactly this length already counts as long.
constexpr int kLong = LongLineLayout::kLongLineCharacters;

// `count` characters cycling through `pieces`, so a line mixes scripts, widths and directions.
QString line(std::initializer_list<const char*> pieces, int count) {
    // Appends whole rounds of the pieces until the text has at least count UTF-16 units. For
    // example, count 5 with pieces {"中文", "abc "} gives "中文abc " (6 units), which is then cut to
    // "中文abc".
    QString text;
    while (text.size() < count) {
        for (const char* piece : pieces) {
            text += QString::fromUtf8(piece);
        }
    }
    // The count is in QChar units, so an astral piece counts as two, and the cut can split it.
    text.truncate(count);
    // Never end on half a surrogate pair.
    if (text.back().isHighSurrogate()) {
        text.chop(1);
    }
    return text;
}

// A box set up as the window's multi-line boxes are, with or without the layout.
std::unique_ptr<QPlainTextEdit> makeBox(bool keepGlyphs) {
    // Both boxes get the same wrap mode, scroll policies, font and geometry, so any difference in
    // the comparisons can come only from keepGlyphs.
    auto box = std::make_unique<QPlainTextEdit>();
    if (keepGlyphs) {
        kestrune::keepGlyphsOfLongLines(*box);
    }
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = box->font();
    // The named family comes first, with the box's own family as the fallback, and the pixel size
    // is fixed, so both boxes shape text with the same fonts.
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), font.family()});
    font.setPixelSize(12);
    box->setFont(font);
    box->setGeometry(0, 0, 552, 96);
    box->show();
    return box;
}

using Action = std::function<void(QPlainTextEdit&)>;

// With no anchor, this places a bare cursor at position. With anchor >= 0, it anchors there and
// extends to position, which may lie on either side: moveTo(box, 60, 20) selects from 20 to 60.
void moveTo(QPlainTextEdit& box, int position, int anchor = -1) {
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0) {
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    }
    box.setTextCursor(cursor);
}

}  // namespace

class LongLineLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void showsWhatTheStockLayoutShows_data();
    void showsWhatTheStockLayoutShows();
    void windowBoxesKeepGlyphsOfLongLinesOnly();
};

void LongLineLayoutTest::showsWhatTheStockLayoutShows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Action>("action");

    // mixed cycles seven pieces of differing widths, including astral characters and a tab, over
    // three times kLong. bidi interleaves left-to-right and right-to-left scripts with digits over
    // twice kLong.
    const QString mixed =
        line({"中文", "abc ", "\xEF\xBF\xBD", "🔑", "e\xCC\x81", "𠀀", "\t"}, 3 * kLong);
    const QString bidi = line({"abc ", "שלום ", "مرحبا ", "123 ", "中"}, 2 * kLong);
    // Three short lines come first, so the long line is not the document's first block.
    const QString manyThenLong = QStringLiteral("短行\n").repeated(3) + mixed;

    const Action nothing = [](QPlainTextEdit&) {};
    const Action cursorToMiddle = [](QPlainTextEdit& box) {
        // characterCount includes the final paragraph separator, so this lands about halfway
        // through the text.
        moveTo(box, box.document()->characterCount() / 2);
    };
    const Action cursorToEnd = [](QPlainTextEdit& box) { box.moveCursor(QTextCursor::End); };
    const Action selectInMiddle = [](QPlainTextEdit& box) {
        const int middle = box.document()->characterCount() / 2;
        moveTo(box, middle + 40, middle);
    };
    const Action typeInMiddle = [](QPlainTextEdit& box) {
        moveTo(box, box.document()->characterCount() / 2);
        box.textCursor().insertText(QStringLiteral("插入 text"));
    };
    const Action shortenThenEnd = [](QPlainTextEdit& box) {
        // Anchors at the end and extends back to kLong / 2, then deletes the selection. This
        // leaves a line shorter than kLong in a box that had laid it out as long.
        moveTo(box, kLong / 2, box.document()->characterCount() - 1);
        box.textCursor().removeSelectedText();
        box.moveCursor(QTextCursor::End);
    };
    const Action scrollRight = [](QPlainTextEdit& box) {
        box.horizontalScrollBar()->setValue(box.horizontalScrollBar()->maximum() / 3);
    };

    QTest::newRow("mixed line, as set") << mixed << nothing;
    QTest::newRow("mixed line, cursor in the middle") << mixed << cursorToMiddle;
    QTest::newRow("mixed line, cursor at the end") << mixed << cursorToEnd;
    QTest::newRow("mixed line, selection") << mixed << selectInMiddle;
    QTest::newRow("mixed line, typed into") << mixed << typeInMiddle;
    QTest::newRow("mixed line, cut short") << mixed << shortenThenEnd;
    QTest::newRow("mixed line, scrolled") << mixed << scrollRight;
    QTest::newRow("both directions, cursor in the middle") << bidi << cursorToMiddle;
    QTest::newRow("both directions, selection") << bidi << selectInMiddle;
    QTest::newRow("short lines then a long one, at the end") << manyThenLong << cursorToEnd;
    // No line reaches kLong here, so this row compares the two boxes where the layout should keep
    // nothing.
    QTest::newRow("short text") << QStringLiteral("中文 abc\n第二行") << cursorToEnd;
}

void LongLineLayoutTest::showsWhatTheStockLayoutShows() {
    QFETCH(QString, text);
    QFETCH(Action, action);

    const auto stock = makeBox(false);
    const auto keeping = makeBox(true);
    // The grabbed images below are compared pixel by pixel, so the test waits until the window is
    // exposed before drawing.
    QVERIFY(QTest::qWaitForWindowExposed(keeping.get()));
    for (QPlainTextEdit* box : {stock.get(), keeping.get()}) {
        // The same text and action go to each box in turn. The repaint makes each box draw now,
        // before the scroll bars, cursor rectangle and image are compared.
        kestrune::setEditBoxText(*box, text.toStdString());
        action(*box);
        box->repaint();
    }

    QCOMPARE(keeping->horizontalScrollBar()->maximum(), stock->horizontalScrollBar()->maximum());
    QCOMPARE(keeping->horizontalScrollBar()->value(), stock->horizontalScrollBar()->value());
    QCOMPARE(keeping->verticalScrollBar()->value(), stock->verticalScrollBar()->value());
    QCOMPARE(keeping->cursorRect(), stock->cursorRect());
    // The boxes must match in scroll range, scroll position, cursor rectangle and every pixel.
    QCOMPARE(keeping->grab().toImage(), stock->grab().toImage());
}

void LongLineLayoutTest::windowBoxesKeepGlyphsOfLongLinesOnly() {
    kestrune::MainWindow window([] { return kestrune::BlockSeed{1, 43}; });
    // The first line is exactly kLong characters, because "中文" and "abc " hold no surrogates. The
    // second line is short, so only the first block should keep its glyphs.
    const QString text = line({"中文", "abc "}, kLong) + QStringLiteral("\n短行");
    // editBoxText reads line ends back as CR LF, so the expected text has each LF swapped for CR
    // LF.
    const QString readBack = QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    for (const char* name : {"待加密内容", "加密后内容", "解密后内容"}) {
        auto* box = window.findChild<QPlainTextEdit*>(QString::fromUtf8(name));
        QVERIFY2(box != nullptr, name);
        kestrune::setEditBoxText(*box, text.toStdString());
        const QTextBlock longLine = box->document()->firstBlock();
        QVERIFY2(longLine.layout()->cacheEnabled(), name);
        QVERIFY2(!longLine.next().layout()->cacheEnabled(), name);
        QCOMPARE(QString::fromStdString(kestrune::editBoxText(*box)), readBack);
    }
}

QTEST_MAIN(LongLineLayoutTest)
#include "long_line_layout_test.moc"
