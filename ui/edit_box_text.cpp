#include "ui/edit_box_text.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

namespace kestrune {
namespace {

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

std::string editBoxText(const QPlainTextEdit& box) {
    // toRawText() rather than toPlainText(): the latter turns no-break spaces into spaces, which
    // would change the bytes that get encrypted. Blocks are separated by U+2029 and Shift+Enter
    // breaks are U+2028; both are line breaks to the user.
    QString text = box.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return toUtf8(text);
}

std::string editBoxText(const QLineEdit& box) {
    return toUtf8(box.text());
}

void setEditBoxText(QPlainTextEdit& box, std::string_view utf8) {
    // The document would split CR LF into a block each way anyway, but doing it here keeps the
    // rule in one visible place: CR LF first, then any CR or LF left on its own.
    QString text = fromUtf8(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Emptied first: replacing a very long line in one step costs about as much again as showing
    // the new text (1.5 s more for a line of 2.5 million characters).
    box.clear();
    box.setPlainText(text);
}

void setEditBoxText(QLineEdit& box, std::string_view utf8) {
    box.setText(fromUtf8(utf8));
}

}  // namespace kestrune
