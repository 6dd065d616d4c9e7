#pragma once

// A seam for tests of FileOutput: the named-temporary way that file systems without O_TMPFILE
// take, tried on one that has it.

namespace kestrune {

// From now on every replacement in this process uses a named temporary (true) or, where the file
// system has them, an unnamed file (false, the default).
void UseNamedTemporariesForTesting(bool named);

}  // namespace kestrune
