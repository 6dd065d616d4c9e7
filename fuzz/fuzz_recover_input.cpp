// Key recovery's reading of its input (raw or armored, as decrypt reads it) and its judgement of
// what the key classes open, on any bytes: an error is a FileError, never a crash, a hang (the
// per-input timeout of fuzz_recover_input.options) or a start longer than recovery reads.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/file_error.h"
#include "platform/file_input.h"
#include "recovery/block_recovery.h"
#include "recovery/data_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestrune::DataRecognizer recognizer;
    const int fd = ::memfd_create("recover-input", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            ::close(fd);
            return 0;
        }
        written += static_cast<std::size_t>(n);
    }
    try {
        kestrune::FileInput input =
            kestrune::FileInput::open("/proc/self/fd/" + std::to_string(fd));
        const kestrune::BlockStart start = kestrune::ReadBlockStart(input);
        if (start.bytes.size() > kestrune::kHeaderSize + kestrune::kRecoveryDataBytes ||
            start.bytes.size() < kestrune::kMinimumBlockSize) {
            std::abort();
        }
        (void)kestrune::RecoverKey(start, recognizer);
    } catch (const kestrune::FileError&) {
        // Refused with a reason: what the tool reports.
    }
    ::close(fd);
    return 0;
}
