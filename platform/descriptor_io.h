#pragma once

// Reading and writing a file descriptor whole: the loops around read() and write() that start
// again after a short transfer and after an interruption by a signal (EINTR), in one place.

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrune {

// Writes all of bytes to fd. Returns 0, or the errno of the write that failed (EIO for a write
// that took nothing). Calls nothing but write() and allocates nothing, so that a signal handler
// may call it too (the handler keeps errno as it was around the call). A string_view rather than
// a span: a span made from a string literal would take its terminating zero byte along.
[[nodiscard]] int WriteAll(int fd, std::string_view bytes) noexcept;

struct DescriptorRead {
    std::string bytes;       // what was read, at most the limit
    bool overLimit = false;  // more bytes followed the limit (and were left unread)
    std::error_code error;   // the reason a read failed; bytes then holds what came before
};

// Reads fd to its end, or up to limit bytes and one more, which says that there are more than
// limit (the extra byte is not kept).
[[nodiscard]] DescriptorRead ReadAll(int fd, std::size_t limit);

}  // namespace kestrune
