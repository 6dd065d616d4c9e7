/*
 * Routes everything the tool writes to standard output through checks. printToStandardOutput
 * refuses a closed descriptor before writing and flushes at once, so a write error shows up here.
 * closeStandardOutput catches errors that appear only at close. Both hand EPIPE to
 * endQuietlyIfReaderGone, which ends the process by SIGPIPE. Any other error is reported by its
 * errno, or as EIO when errno was left at zero.
 */
#include "app/cli/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "app/cli/failure.h"
#include "app/cli/translation.h"
#include "platform/standard_streams.h"

namespace kestrune::cli {

void endQuietlyIfReaderGone(int error) {
    if (error == EPIPE) {
        // The default action is restored first: with SIGPIPE ignored or caught, raise() would
        // return and the tool would go on to print a message.
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
}

void endQuietlyIfReaderGone(const FileError& error) {
    if (error.role() == FileRole::Output && error.reason().category() == std::generic_category()) {
        endQuietlyIfReaderGone(error.reason().value());
    }
}

void printToStandardOutput(const std::string& text) {
    if (StandardStreamWasClosed(STDOUT_FILENO)) {
        throw Failure(kExitFailure, _("standard output is closed; nothing was written"));
    }
    // Cleared so that a value left by an earlier call is not taken as the reason this write
    // failed.
    errno = 0;
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno != 0 ? errno : EIO;
        endQuietlyIfReaderGone(error);
        throw ioFailure(_("cannot write %1: %2"), _("standard output"),
                        {error, std::generic_category()});
    }
}

int closeStandardOutput(int status) {
    errno = 0;
    if (std::fclose(stdout) == 0) {
        return status;
    }
    const int error = errno != 0 ? errno : EIO;
    endQuietlyIfReaderGone(error);
    std::fprintf(stderr, "kestrune-cli: %s\n",
                 format(_("cannot write %1: %2"),
                        {_("standard output"), std::generic_category().message(error)})
                     .c_str());
    return kExitFailure;
}

}  // namespace kestrune::cli
