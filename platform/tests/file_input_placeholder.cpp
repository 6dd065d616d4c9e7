#include <cstdlib>

#include "platform/file_input.h"

// Linked into these tests only while FileInput itself is not part of the library: FileOutput asks
// it whether standard output is the input file. The tests here give FileOutput no input, so this
// is never reached; if it were, the test would abort rather than pass on a made-up answer.
bool kestrune::FileInput::isSameFileAs(int) const {
    std::abort();
}
