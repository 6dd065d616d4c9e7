#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

#include "app/cli/translation.h"
#include "text/file_name_quoting.h"

namespace kestrune::cli {

// Exit statuses, as in GNU tools.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // input, output or data
inline constexpr int kExitUsage = 2;

// Ends the run: main() prints "kestrune-cli: " and what() as the one line on standard error and
// exits with exitCode(). Thrown rather than returned so that an open output file is discarded on
// the way out by its destructor.
class Failure : public std::runtime_error {
public:
    Failure(int exitCode, const std::string& message)
        : std::runtime_error(message), m_exitCode(exitCode) {}

    [[nodiscard]] int exitCode() const { return m_exitCode; }

private:
    int m_exitCode;
};

// "cannot read 'in.bin': No such file or directory" and the like: pattern (translated) names the
// thing as %1 and the system's reason as %2.
[[nodiscard]] inline Failure ioFailure(std::string_view pattern, const std::string& what,
                                       std::error_code error) {
    return Failure(kExitFailure, format(pattern, {what, error.message()}));
}

// A file as messages name it: quoted, so that names with spaces read unambiguously, and with
// control characters escaped, so that a message stays one line and harmless on a terminal.
[[nodiscard]] inline std::string quoted(const std::string& path) {
    return QuotedFileName(path);
}

}  // namespace kestrune::cli
