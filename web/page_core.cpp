// The core as the page calls it: the block format and its one reader, the text codec and the
// command layer's rules (what an input is, what to do with it, a result's name), exported as plain
// C functions over the WebAssembly memory. No rule of the page's own lives here. The page's worker
// copies each piece of a file into a buffer it allocates here, lets these functions transform it in
// place, and copies the result out; nothing here knows about files, the browser or the page.
//
// Results that are not in place (converted text, armored text, bytes read from armor) stay in a
// buffer owned here until the next call that makes one; kes_result_data/kes_result_size show it.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/armor.h"
#include "cipher/block_header.h"
#include "cipher/block_reader.h"
#include "cipher/dynamic_cipher.h"
#include "cipher/mask_generator.h"
#include "cipher/stream_cipher.h"
#include "command/input_inspection.h"
#include "command/result_name.h"
#include "command/transfer_rate.h"
#include "text/text_codec.h"

namespace {

using kestrune::ArmorError;
using kestrune::BlockForm;
using kestrune::BlockProblem;
using kestrune::BlockReader;
using kestrune::Bytes;
using kestrune::InputKind;

std::vector<std::uint8_t> g_result;

void setResult(std::string_view text) {
    g_result.assign(text.begin(), text.end());
}

std::string_view textAt(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::span<const std::uint8_t> bytesAt(const std::uint8_t* data, std::size_t size) {
    return {data, size};
}

// A key box's text (UTF-8) as the key text the cipher takes; an empty box is the built-in key,
// which the cipher substitutes for an empty key text.
std::string keyText(const std::uint8_t* utf8, std::size_t size) {
    return kestrune::KeyTextFromUtf8(textAt(utf8, size));
}

// A file's decryption as it arrives: the block reader (raw or armored, the header held back and
// checked) in front of the stream decryptor, whose data goes to a buffer of the job's own.
struct BlockDecryption {
    BlockDecryption(const std::string& key, BlockForm form, bool checkHeader)
        : decryptor(key),
          reader(form, checkHeader, [this](std::span<const std::uint8_t> block) { take(block); }) {}

    // Decrypts block behind the data already there, growing the buffer without clearing it.
    void take(std::span<const std::uint8_t> block) {
        if (size + block.size() > capacity) {
            const std::size_t grown = std::max(capacity * 2, size + block.size());
            // Left uninitialised: every byte is written before it is read.
            std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[grown]);
            std::copy_n(data.get(), size, larger.get());
            data = std::move(larger);
            capacity = grown;
        }
        size += decryptor.transform(block, std::span<std::uint8_t>(data.get() + size, block.size()))
                    .size();
    }

    kestrune::StreamDecryptor decryptor;
    BlockReader reader;
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// The page's names for what an input holds, in the order page.js lists them.
enum class InputForm : int {
    Empty = 0,
    TooShort = 1,
    Block = 2,
    NotABlock = 3,
    ArmoredBlock = 4,
    ArmoredNotABlock = 5,
    DamagedArmor = 6,
    Text = 7,
};

InputForm formOf(InputKind kind) {
    switch (kind) {
        case InputKind::Empty:
            return InputForm::Empty;
        case InputKind::TooShort:
            return InputForm::TooShort;
        case InputKind::Data:
        case InputKind::Block:
            return InputForm::Block;
        case InputKind::NotABlock:
            return InputForm::NotABlock;
        case InputKind::Armored:
            return InputForm::ArmoredBlock;
        case InputKind::ArmoredNotABlock:
            return InputForm::ArmoredNotABlock;
        case InputKind::DamagedArmor:
            return InputForm::DamagedArmor;
        case InputKind::Text:
            return InputForm::Text;
    }
    return InputForm::NotABlock;
}

kestrune::InputInspection g_inspection;
std::size_t g_inspectLine = 0;
ArmorError g_inspectError = ArmorError::None;

// Returned for armor that holds a block too short to carry anything.
constexpr int kArmoredTooShort = 100;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* kes_alloc(std::size_t size) {
    return new (std::nothrow) std::uint8_t[size];
}

EMSCRIPTEN_KEEPALIVE void kes_free(std::uint8_t* data) {
    delete[] data;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kes_result_data() {
    return g_result.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t kes_result_size() {
    return g_result.size();
}

// Starts the mask sequence at a random state, as the command-line tool does, so that two pages
// open at once do not make the same blocks.
EMSCRIPTEN_KEEPALIVE void kes_start_masks(std::uint32_t state) {
    kestrune::MaskGenerator::startProcessWideAt(state);
}

// --- Text ------------------------------------------------------------------------------------

// The code-page bytes of a UTF-8 text, as the window's boxes and key texts become them.
EMSCRIPTEN_KEEPALIVE void kes_text_to_bytes(const std::uint8_t* utf8, std::size_t size) {
    g_result = kestrune::TextToBytes(textAt(utf8, size));
}

// The UTF-8 text of code-page bytes (up to the first zero byte).
EMSCRIPTEN_KEEPALIVE void kes_bytes_to_text(const std::uint8_t* bytes, std::size_t size) {
    setResult(kestrune::BytesToText(bytesAt(bytes, size)));
}

// The key bytes of a key text, the built-in key for an empty one.
EMSCRIPTEN_KEEPALIVE void kes_key_bytes(const std::uint8_t* utf8, std::size_t size) {
    setResult(kestrune::EffectiveKeyText(keyText(utf8, size)));
}

// The armored block of a text (UTF-8 with CR LF line breaks) under a key text: the page's
// counterpart of the window's round trip followed by its 复制加密块. An empty text gives nothing.
EMSCRIPTEN_KEEPALIVE void kes_encrypt_text(const std::uint8_t* utf8, std::size_t size,
                                           const std::uint8_t* key, std::size_t keySize,
                                           std::uint32_t uptime) {
    const Bytes plain = kestrune::TextToBytes(textAt(utf8, size));
    const Bytes block = kestrune::DynamicEncrypt(plain, keyText(key, keySize), [uptime] {
        return kestrune::BlockSeed{uptime, kestrune::MaskGenerator::processWide().next()};
    });
    setResult(block.empty() ? std::string() : kestrune::ArmorBlock(block));
}

// Reads the armored block in text (a whole mail is fine), decrypts it with the key text and
// leaves the decrypted text (UTF-8) as the result. Returns the ArmorError, or kArmoredTooShort for
// a block that carries nothing; on an error the result is empty and kes_inspect_line says on
// which line it was found (0: the whole text).
EMSCRIPTEN_KEEPALIVE int kes_decrypt_armored_text(const std::uint8_t* text, std::size_t size,
                                                  const std::uint8_t* key, std::size_t keySize) {
    Bytes block;
    BlockReader reader(BlockForm::Armored, false, [&](std::span<const std::uint8_t> bytes) {
        block.insert(block.end(), bytes.begin(), bytes.end());
    });
    reader.add(bytesAt(text, size));
    const BlockProblem problem = reader.finish();
    g_inspectLine = reader.errorLine();
    g_result.clear();
    if (problem == BlockProblem::Armor) {
        return static_cast<int>(reader.armorError());
    }
    if (problem != BlockProblem::None) {
        return kArmoredTooShort;
    }
    setResult(kestrune::BytesToText(kestrune::DynamicDecrypt(block, keyText(key, keySize))));
    return 0;
}

// --- What an input is, and what to do with it ---------------------------------------------------

// The form of an input to decrypt, from its first bytes (complete tells whether that is all of
// it), by the command layer's one inspection: armor in the first part is read there, so that a
// block that fails the check gets the question and damaged armor its words before anything is
// written.
EMSCRIPTEN_KEEPALIVE int kes_inspect(const std::uint8_t* head, std::size_t size, int complete) {
    g_inspection =
        kestrune::InspectHead(bytesAt(head, size), complete != 0, kestrune::Direction::Decrypt);
    g_inspectLine = g_inspection.armorLine;
    g_inspectError = g_inspection.armorError;
    return static_cast<int>(formOf(g_inspection.kind));
}

// What to do with the input kes_inspect looked at last, force being the answer Yes given to the
// question: bits 0-1 the verdict (0 refuse, 1 ask, 2 go), bit 2 read as armor, bit 3 check the
// header.
EMSCRIPTEN_KEEPALIVE int kes_decryption_choice(int force) {
    const kestrune::DecryptionChoice choice =
        kestrune::ChooseDecryptionForms(g_inspection, kestrune::DataForm::AsIs, force != 0);
    int bits = 0;
    switch (choice.verdict) {
        case kestrune::DecryptionChoice::Verdict::Refuse:
            return 0;
        case kestrune::DecryptionChoice::Verdict::Ask:
            return 1;
        case kestrune::DecryptionChoice::Verdict::Go:
            bits = 2;
            break;
    }
    if (choice.forms.block == BlockForm::Armored) {
        bits |= 4;
    }
    if (choice.forms.checkHeader) {
        bits |= 8;
    }
    return bits;
}

// The name of a file's result (encrypt: 1, decrypt: 0), left as the result.
EMSCRIPTEN_KEEPALIVE void kes_result_name(int encrypt, const std::uint8_t* name, std::size_t size) {
    setResult(kestrune::ResultName(
        encrypt != 0 ? kestrune::Direction::Encrypt : kestrune::Direction::Decrypt,
        textAt(name, size)));
}

// The line of the last armor error that kes_inspect or kes_decrypt_armored_text found.
EMSCRIPTEN_KEEPALIVE std::size_t kes_inspect_line() {
    return g_inspectLine;
}

// The ArmorError behind the last DamagedArmor of kes_inspect.
EMSCRIPTEN_KEEPALIVE int kes_inspect_error() {
    return static_cast<int>(g_inspectError);
}

// --- Files, piece by piece ---------------------------------------------------------------------

// An encryption under key text (UTF-8) at the given uptime, with the next mask byte of the
// sequence. The 8 header bytes, to be written before the body, are at kes_encryptor_header.
EMSCRIPTEN_KEEPALIVE kestrune::StreamEncryptor* kes_encryptor_new(const std::uint8_t* key,
                                                                  std::size_t keySize,
                                                                  std::uint32_t uptime) {
    const kestrune::BlockSeed seed{uptime, kestrune::MaskGenerator::processWide().next()};
    return new kestrune::StreamEncryptor(keyText(key, keySize), seed);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kes_encryptor_header(
    const kestrune::StreamEncryptor* encryptor) {
    return encryptor->header().data();
}

// Encrypts the next size bytes of data in place.
EMSCRIPTEN_KEEPALIVE void kes_encryptor_transform(kestrune::StreamEncryptor* encryptor,
                                                  std::uint8_t* data, std::size_t size) {
    encryptor->transform(std::span<std::uint8_t>(data, size));
}

EMSCRIPTEN_KEEPALIVE void kes_encryptor_delete(kestrune::StreamEncryptor* encryptor) {
    delete encryptor;
}

// A file's decryption: its block read raw or armored, its header checked unless the user said to
// decrypt it all the same.
EMSCRIPTEN_KEEPALIVE BlockDecryption* kes_block_job_new(const std::uint8_t* key,
                                                        std::size_t keySize, int armored,
                                                        int checkHeader) {
    return new BlockDecryption(keyText(key, keySize),
                               armored != 0 ? BlockForm::Armored : BlockForm::Binary,
                               checkHeader != 0);
}

// Reads the next piece of input (finish: at the end, size may be 0); the data it completes is at
// kes_block_job_data, kes_block_job_size bytes. Returns the BlockProblem; for Armor,
// kes_block_job_armor_error and kes_block_job_line say what and where.
EMSCRIPTEN_KEEPALIVE int kes_block_job_transform(BlockDecryption* job, const std::uint8_t* input,
                                                 std::size_t size, int finish) {
    job->size = 0;
    BlockProblem problem = job->reader.add(bytesAt(input, size));
    if (problem == BlockProblem::None && finish) {
        problem = job->reader.finish();
    }
    return static_cast<int>(problem);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kes_block_job_data(const BlockDecryption* job) {
    return job->data.get();
}

EMSCRIPTEN_KEEPALIVE std::size_t kes_block_job_size(const BlockDecryption* job) {
    return job->size;
}

EMSCRIPTEN_KEEPALIVE int kes_block_job_armor_error(const BlockDecryption* job) {
    return static_cast<int>(job->reader.armorError());
}

EMSCRIPTEN_KEEPALIVE std::size_t kes_block_job_line(const BlockDecryption* job) {
    return job->reader.errorLine();
}

EMSCRIPTEN_KEEPALIVE void kes_block_job_delete(BlockDecryption* job) {
    delete job;
}

}  // extern "C"

// --- The rate and the time left ----------------------------------------------------------------
// The window's estimator, fed with the page's clock (milliseconds, performance.now()). Sizes are
// doubles, which JavaScript numbers are, exact up to 2^53 bytes.

namespace {

kestrune::TransferRate::Clock::time_point timeAt(double milliseconds) {
    using Clock = kestrune::TransferRate::Clock;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(milliseconds)));
}

}  // namespace

extern "C" {

// A transfer that starts at the given moment with nothing done.
EMSCRIPTEN_KEEPALIVE kestrune::TransferRate* kes_rate_new(double nowMilliseconds) {
    auto* rate = new kestrune::TransferRate;
    rate->start(timeAt(nowMilliseconds));
    return rate;
}

EMSCRIPTEN_KEEPALIVE void kes_rate_sample(kestrune::TransferRate* rate, double nowMilliseconds,
                                          double doneBytes) {
    rate->sample(timeAt(nowMilliseconds), static_cast<std::uint64_t>(doneBytes));
}

// Bytes per second, or -1 while the rate is unknown.
EMSCRIPTEN_KEEPALIVE double kes_rate_bytes_per_second(const kestrune::TransferRate* rate) {
    return rate->bytesPerSecond().value_or(-1.0);
}

// Seconds the remaining bytes take at that rate, or -1 when there is no estimate.
EMSCRIPTEN_KEEPALIVE double kes_rate_seconds_left(const kestrune::TransferRate* rate,
                                                  double remainingBytes) {
    const auto left = rate->timeLeft(static_cast<std::uint64_t>(remainingBytes));
    return left ? static_cast<double>(left->count()) : -1.0;
}

EMSCRIPTEN_KEEPALIVE void kes_rate_delete(kestrune::TransferRate* rate) {
    delete rate;
}

}  // extern "C"

// --- A likely wrong key ------------------------------------------------------------------------
// The judgement every front end warns by (command/data_judgement.h): decrypted data that looks like
// neither text nor a known file type. Compiled in where the command layer has it.

#if __has_include("command/data_judgement.h")
#include "command/data_judgement.h"

extern "C" {

// Whether the first bytes of a decryption's data (complete: all of it) look like a wrong key.
EMSCRIPTEN_KEEPALIVE int kes_looks_like_wrong_key(const std::uint8_t* data, std::size_t size,
                                                  int complete) {
    return kestrune::LooksLikeWrongKey(bytesAt(data, size), complete != 0) ? 1 : 0;
}

// The same for the block in an armored text (read as kes_decrypt_armored_text reads it) under a
// key: judged on the decrypted bytes, before they become text.
EMSCRIPTEN_KEEPALIVE int kes_armored_text_looks_like_wrong_key(const std::uint8_t* text,
                                                               std::size_t size,
                                                               const std::uint8_t* key,
                                                               std::size_t keySize) {
    Bytes block;
    BlockReader reader(BlockForm::Armored, false, [&](std::span<const std::uint8_t> bytes) {
        block.insert(block.end(), bytes.begin(), bytes.end());
    });
    reader.add(bytesAt(text, size));
    if (reader.finish() != BlockProblem::None) {
        return 0;
    }
    const Bytes data = kestrune::DynamicDecrypt(block, keyText(key, keySize));
    return kestrune::LooksLikeWrongKey(data, true) ? 1 : 0;
}

}  // extern "C"
#endif
