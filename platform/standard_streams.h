#pragma once

// Standard input, output and error as the process was started with them.
//
// A program started with one of them closed (`cmd >&-`) would otherwise give that number to the
// next file it opens: the input would then pass for standard output ("the output is the input
// file itself"), or a message for standard error would be written into a result.

namespace kestrune {

// Fills each closed standard descriptor with a stand-in that nothing else can be the same file
// as and that fails every write; remembers which were closed. Call once, first thing in main().
void ReserveStandardStreams();

// True when descriptor fd (0, 1 or 2) was closed when ReserveStandardStreams() ran.
[[nodiscard]] bool StandardStreamWasClosed(int fd);

}  // namespace kestrune
