#pragma once

// Where the key text comes from. It never comes from the command line, where other users of the
// machine can read it (ps, /proc).

#include <string>
#include <string_view>

namespace kestrune::cli {

// The key file's text (UTF-8) without one trailing line break, LF or CR LF; further line breaks
// and spaces belong to the key. Throws Failure when the file cannot be read.
[[nodiscard]] std::string readKeyFile(const std::string& path);

// Asks for the key text on the controlling terminal (/dev/tty) with echo off, and restores the
// terminal before returning, also when a signal interrupts the prompt (which then ends the
// process as the signal would have). Throws Failure when there is no terminal.
[[nodiscard]] std::string promptForKey();

// text without one trailing LF or CR LF.
[[nodiscard]] std::string withoutOneLineBreak(std::string_view text);

}  // namespace kestrune::cli
