#pragma once

// What a multi-line box gives back for a text it was shown: each kind of line break its
// document knows (CR LF, a lone CR or LF, U+2028, U+2029, and the frame marks U+FDD0/U+FDD1
// that the document turns into breaks) comes back as CR LF.

#include <QString>
#include <string>

inline std::string readBackFromMultiLineBox(const std::string& utf8) {
    QString text = QString::fromStdString(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar lineBreak : {QChar(u'\r'), QChar(QChar::ParagraphSeparator),
                                  QChar(QChar::LineSeparator), QChar(0xFDD0), QChar(0xFDD1)}) {
        text.replace(lineBreak, QLatin1Char('\n'));
    }
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}
