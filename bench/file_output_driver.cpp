// Copies a file through FileOutput, the way the file commands write their result (an unnamed file
// in the target's folder, flushed and renamed over the target), for timing the output side
// against `cat` and `sync`. Built as build/bench/file_output_driver.
//
//   file_output_driver INPUT OUTPUT

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file_output.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_output_driver INPUT OUTPUT\n");
        return 2;
    }
    kestrune::FileOutput::installSignalHandlers();
    const int input = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        std::fprintf(stderr, "file_output_driver: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    try {
        kestrune::FileOutput output = kestrune::FileOutput::open(argv[2]);
        std::vector<std::uint8_t> buffer(256 * 1024);
        for (;;) {
            const ssize_t length = ::read(input, buffer.data(), buffer.size());
            if (length < 0 && errno == EINTR) {
                continue;
            }
            if (length < 0) {
                std::fprintf(stderr, "file_output_driver: %s: %s\n", argv[1], std::strerror(errno));
                return 1;
            }
            if (length == 0) {
                break;
            }
            output.write({buffer.data(), static_cast<std::size_t>(length)});
        }
        output.commit();
    } catch (const kestrune::FileError& error) {
        std::fprintf(stderr, "file_output_driver: %s: %s\n", error.path().c_str(), error.what());
        return 1;
    }
    return 0;
}
