#pragma once

// Layout for the window's multi-line boxes that keeps the shaped glyphs of long lines.
//
// A box that scrolls instead of wrapping lays each line out whole, shaping every character of
// it to learn its width. The stock layout then drops the glyphs, so painting the line and
// placing the cursor on it shape the whole line again: three or four passes per change. For an
// ordinary line that is nothing, but the block text of a big file can be one line of millions
// of characters, where each pass takes over a second. Keeping the glyphs of such lines makes
// every change cost one pass; what the box shows is exactly the same.

#include <QPlainTextDocumentLayout>

class QPlainTextEdit;

namespace kestrune {

class LongLineLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

public:
    // Lines at least this long keep their glyphs: about 30 bytes a character while they are
    // shown, against a pass of several milliseconds saved each time they are painted.
    static constexpr int kLongLineCharacters = 16 * 1024;

    explicit LongLineLayout(QTextDocument* document);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
};

// Gives an empty box a document laid out by LongLineLayout. Call it before the box is
// configured, since the box's text options live in its document.
void keepGlyphsOfLongLines(QPlainTextEdit& box);

}  // namespace kestrune
