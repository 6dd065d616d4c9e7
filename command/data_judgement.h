#pragma once

// Whether decrypted data looks like what people keep: text, or a file of a common type. Nothing in
// a block says whether its key was right, and a wrong key gives data of the right length that is
// noise; every front end (the tool, the window, the page) warns by this one rule. Standard library
// only (and the text model), so that the page compiles it as it is.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune {

// How much of the data's start the judgement looks at; more changes nothing.
inline constexpr std::size_t kJudgedBytes = 4096;

// True when start, the first bytes of some decrypted data (up to kJudgedBytes; complete says
// whether they are all of it), look like neither text (UTF-8, code page 936, UTF-16 with its
// byte-order mark) nor a file type known by its signature (PDF, PNG, JPEG, GIF, gzip, ZIP, bzip2,
// xz, 7z, ELF, Ogg, MP3, MP4 and more): the key was then likely wrong. Data too short to tell
// (fewer than 8 bytes) is never judged wrong. Pure function of its input.
[[nodiscard]] bool LooksLikeWrongKey(std::span<const std::uint8_t> start, bool complete);

// The part of it that names file types: true when start begins with the signature of one.
[[nodiscard]] bool HasKnownFileSignature(std::span<const std::uint8_t> start);

}  // namespace kestrune
