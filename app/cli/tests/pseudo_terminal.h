#pragma once

// A pseudo-terminal that stands in for the user's terminal.

#include <string>

namespace kestrune::cli::testing {

class PseudoTerminal {
public:
    PseudoTerminal();  // check isOpen(); reason() says why not
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] bool isOpen() const { return m_master >= 0 && m_slave >= 0; }
    [[nodiscard]] const std::string& reason() const { return m_reason; }
    [[nodiscard]] int master() const { return m_master; }
    // Held open, so that reading the master waits for output instead of failing with EIO while
    // the tool has not opened the terminal yet. Opened with O_NOCTTY, so it stays free to become
    // the tool's controlling terminal.
    [[nodiscard]] int slave() const { return m_slave; }
    [[nodiscard]] const std::string& slavePath() const { return m_slavePath; }

    // What the tool has written to the terminal so far, waiting for at least `until`, or for
    // timeoutMs without output.
    [[nodiscard]] std::string readUntil(const std::string& until, int timeoutMs = 10000);
    // Everything written so far, without waiting.
    [[nodiscard]] std::string readAvailable();
    // Types text as the user would.
    void type(const std::string& text);

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_reason;
};

}  // namespace kestrune::cli::testing
