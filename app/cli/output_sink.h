#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/atomic_file.h"

namespace kestrune::cli {

// Where the result goes: standard output, or the file of -o. A regular file (new or existing) is
// replaced atomically through AtomicFile, so a failed or interrupted run leaves it as it was; an
// existing device or pipe (-o /dev/null, a FIFO) is written to directly, since renaming over it
// would replace the device rather than write to it.
class OutputSink {
public:
    // Standard output.
    OutputSink();
    // The file of -o; creates its temporary file now, so that a missing or read-only folder is
    // reported before any work. Throws Failure.
    explicit OutputSink(const std::string& path);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    [[nodiscard]] bool isTerminal() const;
    // Writes all of bytes; throws Failure.
    void write(std::span<const std::uint8_t> bytes);
    // Completes the output: for -o, flushes the file to disk and replaces the target. Throws
    // Failure; until this returns, an -o target is unchanged.
    void finish();

    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    std::unique_ptr<AtomicFile> m_file;
    int m_fd = -1;  // standard output or a device; -1 when m_file is used
    bool m_ownsFd = false;
    std::string m_name;
};

}  // namespace kestrune::cli
