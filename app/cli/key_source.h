#pragma once

// Where the key text comes from. It never comes from the command line, where other users of the
// machine can read it (ps, /proc).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::cli {

// Far beyond any key anyone types; it keeps a wrong -k (a disk image, say) from filling memory.
inline constexpr std::size_t kMaximumKeySize = std::size_t{1} << 20;

// What a key file's bytes say, before any file is involved (so that it can be tested and fuzzed
// on bytes alone).
struct KeyFileText {
    enum class Problem {
        None,             // utf8 is the key text
        NotUtf8,          // no encoding given, and the bytes are not UTF-8 text
        UnknownEncoding,  // iconv does not know the encoding given
        NotInEncoding,    // the bytes are not text in the encoding given
        TooLarge,         // the key, without BOM and line break, is over the limit
        Empty,            // nothing left without BOM and line break
        HasZeroByte,      // a zero byte, as in UTF-16 read as UTF-8 (badOffset: where)
    };
    Problem problem = Problem::None;
    std::string utf8;
    std::size_t badOffset = 0;  // NotUtf8, NotInEncoding: the first byte that is not text
};

// The key text (UTF-8) of a key file's bytes: read as UTF-8, or, with encoding, converted from
// that encoding (an iconv name such as GBK). Nothing is replaced or dropped silently: bytes that
// are not text are a problem. Then a leading byte-order mark (U+FEFF, as Windows Notepad writes
// it) and exactly one trailing line break, LF or CR LF, are dropped; other line breaks and spaces
// belong to the key. The limit (in UTF-8 bytes) applies to what remains, which must not be
// empty (that would mean the built-in key) or hold a zero byte (text in another encoding).
[[nodiscard]] KeyFileText keyTextOfFile(std::string_view bytes,
                                        const std::optional<std::string>& encoding,
                                        std::size_t limit = kMaximumKeySize);

// The key text of the file at path, as keyTextOfFile reads it. Throws Failure, naming the file
// and, for text that is not UTF-8, --key-encoding.
[[nodiscard]] std::string readKeyFile(const std::string& path,
                                      const std::optional<std::string>& encoding);

// Asks for the key text on the controlling terminal (/dev/tty) with echo off; with confirm, asks
// a second time; when the two entries differ, asks for both again, three times in all, and then
// refuses. An empty entry and the end of input (Ctrl-D)
// are refused too, never taken as the built-in key. Restores the terminal before returning, also
// when a signal interrupts the prompt (which then ends the process as the signal would have).
// A stop (Ctrl-Z) gives the terminal back as it was; after it is continued, echo is turned off
// again and the entry starts over. Throws Failure when there is no terminal, when echo cannot be
// turned off (nothing is read then), or the entry is refused.
[[nodiscard]] std::string promptForKey(bool confirm);

// text without one trailing LF or CR LF.
[[nodiscard]] std::string withoutOneLineBreak(std::string_view text);

}  // namespace kestrune::cli
