#pragma once

// File names as messages show them. A name may hold any byte but '/' and NUL: line breaks, escape
// sequences, invalid UTF-8. Quoted here, a name never breaks a one-line message and never reaches
// a terminal as a control sequence.

#include <string>
#include <string_view>

namespace kestrune {

// Shell-style, as GNU coreutils quote names: 'plain name', and for a name with control characters
// or invalid UTF-8 the $'...' form with escapes ($'a\nb', $'\033[31m', $'caf\351'), which a shell
// reads back as the same name. Valid UTF-8 text (Chinese, say) is kept as it is.
[[nodiscard]] std::string QuotedFileName(std::string_view name);

// The same escapes without the quotes, for a message that sets the name in its own quotation
// marks (the window's “…”). Returns name unchanged when it has nothing to escape.
[[nodiscard]] std::string EscapedFileName(std::string_view name);

}  // namespace kestrune
