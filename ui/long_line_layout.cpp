#include "ui/long_line_layout.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace kestrune {

LongLineLayout::LongLineLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

void LongLineLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    // The stock layout lays the changed lines out at once, so the flag has to be set before.
    const QTextDocument* changed = document();
    const QTextBlock last = changed->findBlock(from + charsAdded);
    for (QTextBlock block = changed->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() >= kLongLineCharacters) {
            block.layout()->setCacheEnabled(true);
        }
        if (block == last) {
            break;
        }
    }
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

void keepGlyphsOfLongLines(QPlainTextEdit& box) {
    auto* document = new QTextDocument(&box);
    document->setDocumentLayout(new LongLineLayout(document));
    box.setDocument(document);
}

}  // namespace kestrune
