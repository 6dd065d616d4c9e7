// The file pipeline end to end, on files whose sizes cluster around the sizes it cuts them at:
// the transfer's 256 KiB chunks and the input's mapped pieces. The fuzzer picks the size, the
// content's seed, the key, the seed of the block and how the input arrives (a mapped file, or a
// pipe read piece by piece); the block written must be the whole-buffer cipher's, decrypting it
// through the pipeline must give the data back, and so must the armored form.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "command/file_transfer.h"
#include "platform/mapped_reader.h"

namespace {

namespace fs = std::filesystem;
using kestrune::Bytes;

constexpr std::size_t kChunk = kestrune::kTransferChunkSize;
constexpr std::size_t kMappedPiece = kestrune::detail::MappedPieceReader::kPieceSize;

std::size_t sizeNearBases(std::uint16_t choice) {
    const std::size_t bases[] = {0, 1, 8, kChunk, 2 * kChunk, kMappedPiece, kMappedPiece + kChunk,
                                 64};
    const std::size_t base = bases[choice & 7u];
    const std::size_t offset = (choice >> 3) & 0x7FFu;
    if ((choice & 0x8000u) != 0) {
        return base > offset ? base - offset : 1;
    }
    return base + offset + (base == 0 ? 1 : 0);
}

Bytes content(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// A folder of the run's own, removed with the files of the last input when the run ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "fuzz_file_pipeline-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

const fs::path& folder() {
    static const ScratchFolder scratch;
    return scratch.path();
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs transfer from the file at path, read as a mapped file or as a stream through a pipe, into
// the file at target.
template <typename Transfer>
void throughPipeline(const fs::path& path, bool asStream, const fs::path& target,
                     Transfer transfer) {
    if (!asStream) {
        kestrune::FileInput input = kestrune::FileInput::open(path);
        kestrune::FileOutput output = kestrune::FileOutput::open(target, &input);
        transfer(input, output);
        return;
    }
    int ends[2];
    if (::pipe(ends) != 0) {
        std::abort();
    }
    const Bytes bytes = readFile(path);
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(ends[1]);
    });
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    {
        kestrune::FileInput input = kestrune::FileInput::standardInput();
        kestrune::FileOutput output = kestrune::FileOutput::open(target, &input);
        transfer(input, output);
    }
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    writer.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* fuzz, std::size_t length) {
    if (length < 12) {
        return 0;
    }
    const std::size_t size = sizeNearBases(static_cast<std::uint16_t>(fuzz[0] | fuzz[1] << 8));
    const std::uint32_t contentSeed =
        static_cast<std::uint32_t>(fuzz[2] | fuzz[3] << 8 | fuzz[4] << 16);
    const kestrune::BlockSeed seed{
        static_cast<std::uint32_t>(fuzz[5] | fuzz[6] << 8 | fuzz[7] << 16 | fuzz[8] << 24),
        static_cast<std::uint8_t>(2 + fuzz[9] % 254)};
    const bool streamIn = (fuzz[10] & 1) != 0;
    const bool armored = (fuzz[10] & 2) != 0;
    const std::string key(reinterpret_cast<const char*>(fuzz + 11), length - 11);

    const Bytes data = content(size, contentSeed);
    const fs::path plain = folder() / "plain";
    const fs::path block = folder() / "block";
    const fs::path back = folder() / "back";
    writeFile(plain, data);

    throughPipeline(
        plain, streamIn, block, [&](kestrune::FileInput& input, kestrune::FileOutput& output) {
            kestrune::StreamEncryptor encryptor(key, seed);
            (void)kestrune::EncryptTransfer(
                input, output, encryptor, nullptr,
                {.block = armored ? kestrune::BlockForm::Armored : kestrune::BlockForm::Binary});
        });
    const Bytes expected = kestrune::DynamicEncrypt(data, key, [&] { return seed; });
    if (!armored && readFile(block) != expected) {
        std::abort();
    }
    throughPipeline(
        block, !streamIn, back, [&](kestrune::FileInput& input, kestrune::FileOutput& output) {
            kestrune::StreamDecryptor decryptor(key);
            (void)kestrune::DecryptTransfer(
                input, output, decryptor, nullptr,
                {.block = armored ? kestrune::BlockForm::Armored : kestrune::BlockForm::Binary});
        });
    if (readFile(back) != data) {
        std::abort();
    }
    return 0;
}
