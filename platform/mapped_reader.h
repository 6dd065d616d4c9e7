#pragma once

// Internal to FileInput: maps a regular file for reading, one piece after another.
//
// A thread of its own maps the next piece (and sets up its page tables, which is most of the
// system time of reading a cached file) and unmaps the last one while the reader works on the
// current one; at most two pieces are mapped at a time, so memory stays flat.
//
// A file that shrinks under a mapping makes the reader's next touch past the new end raise
// SIGBUS. The handler puts zero pages over the rest of that piece and notes the fault; the
// reader learns of it when it asks for the following piece (changed() turns true), so bytes read
// as zeros are never taken for the file's content.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>

namespace kestrune::detail {

class MappedPieceReader {
public:
    static constexpr std::size_t kPieceSize = std::size_t{4} << 20;

    // Maps fd's bytes [0, size) in order. Starts the thread; throws std::system_error when it
    // cannot be started.
    MappedPieceReader(int fd, std::uint64_t size);
    ~MappedPieceReader();
    MappedPieceReader(const MappedPieceReader&) = delete;
    MappedPieceReader& operator=(const MappedPieceReader&) = delete;

    // The next piece, empty after the last; the one before is given up. Sets error (and returns
    // empty) when a piece could not be mapped, and changed when the piece given up had been cut
    // short under its mapping.
    [[nodiscard]] std::span<const std::uint8_t> next(std::error_code& error, bool& changed);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

}  // namespace kestrune::detail
