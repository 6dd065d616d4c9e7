#pragma once

// Whole-text access to the window's edit boxes, in the form the commands work with: UTF-8 whose
// line breaks are CR LF, which text/text_codec turns into the bytes a block carries. The
// commands never touch a box's QString directly, so what they encrypt is the same whatever the
// widget does with line breaks internally.

#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;

namespace kestrune {

// The text of a multi-line box, each line break (also one typed with Shift+Enter) as CR LF.
[[nodiscard]] std::string editBoxText(const QPlainTextEdit& box);

// The text of a single-line box.
[[nodiscard]] std::string editBoxText(const QLineEdit& box);

// Replaces the whole text of a multi-line box. CR LF, a lone LF and a lone CR each show as one
// line break; invalid UTF-8 shows as U+FFFD. The view returns to the start of the text.
void setEditBoxText(QPlainTextEdit& box, std::string_view utf8);

// Replaces the whole text of a single-line box; invalid UTF-8 shows as U+FFFD.
void setEditBoxText(QLineEdit& box, std::string_view utf8);

}  // namespace kestrune
