#pragma once

// The work of one run: the input goes through the cipher chunk by chunk into the output, in one
// fixed buffer, so memory stays flat whatever the input's size.

#include <string_view>

#include "app/cli/input_file.h"
#include "app/cli/output_sink.h"

namespace kestrune::cli {

// Writes the block of the whole input to output. An empty input is a Failure, and then nothing
// has been written and no seed has been drawn.
void encryptStream(InputFile& input, OutputSink& output, std::string_view keyText);

// Writes the data carried by the block on input to output. A wrong key is not detectable and
// gives wrong data of the right length. An input shorter than 9 bytes is a Failure, and then
// nothing has been written.
void decryptStream(InputFile& input, OutputSink& output, std::string_view keyText);

}  // namespace kestrune::cli
