#pragma once

// The shared scratch folder and file helpers (testing/scratch_folder.h), under the names the
// tool's tests use.

#include "testing/scratch_folder.h"

namespace kestrune::cli::testing {

using kestrune::testfiles::Bytes;
using kestrune::testfiles::bytesOf;
using kestrune::testfiles::patternBytes;
using kestrune::testfiles::readBytes;
using kestrune::testfiles::ScratchFolder;
using kestrune::testfiles::writeBytes;

}  // namespace kestrune::cli::testing
