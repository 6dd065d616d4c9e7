#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrune::cli {

// The input of a run: a named file, or standard input for "-".
class InputFile {
public:
    // Opens the file; throws Failure when it cannot.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to buffer.size() bytes, at least one unless the input has ended (then 0). Retries
    // on EINTR; throws Failure on a read error.
    [[nodiscard]] std::size_t read(std::span<std::uint8_t> buffer);

    // How messages name it: 'in.bin' or standard input.
    [[nodiscard]] const std::string& name() const { return m_name; }

private:
    int m_fd = -1;
    bool m_owned = false;
    std::string m_name;
};

}  // namespace kestrune::cli
