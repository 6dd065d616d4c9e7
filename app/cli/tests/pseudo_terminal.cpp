/*
 * Opens a pseudo-terminal pair for tests and talks to it from the master side. The constructor
 * records a reason string instead of throwing when the pair cannot be made, and the destructor
 * closes whichever descriptors are open. The read helpers and type all use the master descriptor,
 * so typed text arrives as input on the slave and what is written to the slave is read back here.
 */
#include "app/cli/tests/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrune::cli::testing {

PseudoTerminal::PseudoTerminal() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The || chain stops at the first call that fails, so errno still describes that call.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        m_reason = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    m_slavePath = ptsname(m_master);
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        m_reason = "cannot open " + m_slavePath + ": " + std::strerror(errno);
    }
}

PseudoTerminal::~PseudoTerminal() {
    if (m_slave >= 0) ::close(m_slave);
    if (m_master >= 0) ::close(m_master);
}

// The timeout applies to each wait, not the whole read; on timeout or end of input the text read
// so far is returned, so callers must check that it holds until.
std::string PseudoTerminal::readUntil(const std::string& until, int timeoutMs) {
    std::string text;
    char chunk[256];
    while (text.find(until) == std::string::npos) {
        pollfd ready{m_master, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) break;
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// A zero timeout means only what is already waiting gets read.
std::string PseudoTerminal::readAvailable() {
    std::string text;
    char chunk[256];
    for (;;) {
        pollfd ready{m_master, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) break;
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// Loops over partial writes; a failed write stops silently.
void PseudoTerminal::type(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(m_master, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace kestrune::cli::testing
