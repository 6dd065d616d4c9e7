// The core as the page calls it: the block format, the block check, the armored text form and the
// text codec, exported as plain C functions over the WebAssembly memory. The page's worker copies
// each piece of a file into a buffer it allocates here, lets these functions transform it in
// place, and copies the result out; nothing here knows about files, the browser or the page.
//
// Results that are not in place (converted text, armored text, bytes read from armor) stay in a
// buffer owned here until the next call that makes one; kes_result_data/kes_result_size show it.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/armor.h"
#include "cipher/block_header.h"
#include "cipher/dynamic_cipher.h"
#include "cipher/mask_generator.h"
#include "cipher/stream_cipher.h"
#include "text/text_codec.h"

namespace {

using kestrune::ArmorDecoder;
using kestrune::ArmorError;
using kestrune::Bytes;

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

// Decrypts an armored block as it arrives: text in, block bytes through the armor decoder, data
// out of the stream decryptor once the header is complete.
struct ArmoredDecryption {
    explicit ArmoredDecryption(const std::string& key) : decryptor(key) {}

    ArmorDecoder armor;
    kestrune::StreamDecryptor decryptor;
    std::vector<std::uint8_t> block;
};

// What the first bytes of an input to decrypt are. The page asks before decrypting a NotABlock.
enum class InputForm : int {
    Empty = 0,
    TooShort = 1,      // fewer than 9 bytes: no block carries anything in that
    Block = 2,         // passes the block check
    NotABlock = 3,     // fails it, and holds no armor
    ArmoredBlock = 4,  // armor, and the block in it passes the check (or is not complete yet)
    ArmoredNotABlock = 5,
    DamagedArmor = 6,  // armor that cannot be read; kes_inspect_line says where
    Text = 7,          // text without a BEGIN line in its first part; one may still follow
};

// Whether bytes look like text someone could have written, by the rule of the command layer
// (command/input_inspection.cpp), which reads files through the system and so is not built here.
bool looksLikeText(std::span<const std::uint8_t> bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
        return byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t' && byte != '\f' &&
               byte != 0x1B;
    });
}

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
    const kestrune::DearmoredBlock read = kestrune::DearmorBlock(textAt(text, size));
    g_inspectLine = read.line;
    if (read.error != ArmorError::None) {
        g_result.clear();
        return static_cast<int>(read.error);
    }
    if (read.block.size() < kestrune::kMinimumBlockSize) {
        g_result.clear();
        return kArmoredTooShort;
    }
    setResult(kestrune::BytesToText(kestrune::DynamicDecrypt(read.block, keyText(key, keySize))));
    return 0;
}

// --- The block check -------------------------------------------------------------------------

// The form of an input to decrypt, from its first bytes (complete tells whether that is all of
// it), decided as the tool and the window decide it (command/input_inspection.cpp): a block
// passes the block check, which text never does, so a BEGIN line inside a block's body is just
// bytes. Armor is also read this far, so that a block inside it that fails the check gets the
// question before anything is written.
EMSCRIPTEN_KEEPALIVE int kes_inspect(const std::uint8_t* head, std::size_t size, int complete) {
    g_inspectLine = 0;
    g_inspectError = ArmorError::None;
    const std::span<const std::uint8_t> bytes = bytesAt(head, size);
    if (bytes.empty()) {
        return static_cast<int>(InputForm::Empty);
    }
    if (bytes.size() >= kestrune::kMinimumBlockSize && kestrune::ReadBlockHeader(bytes)) {
        return static_cast<int>(InputForm::Block);
    }
    if (!kestrune::HoldsArmorBeginLine(bytes)) {
        if (bytes.size() < kestrune::kMinimumBlockSize) {
            return static_cast<int>(InputForm::TooShort);
        }
        return static_cast<int>(looksLikeText(bytes) ? InputForm::Text : InputForm::NotABlock);
    }
    ArmorDecoder armor;
    std::vector<std::uint8_t> block;
    ArmorError error = armor.add(textAt(head, size), block);
    if (error == ArmorError::None && complete) {
        error = armor.finish(block);
    }
    if (error != ArmorError::None) {
        g_inspectLine = armor.errorLine();
        g_inspectError = error;
        return static_cast<int>(InputForm::DamagedArmor);
    }
    if (block.size() >= kestrune::kHeaderSize && !kestrune::ReadBlockHeader(block)) {
        return static_cast<int>(InputForm::ArmoredNotABlock);
    }
    return static_cast<int>(InputForm::ArmoredBlock);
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

EMSCRIPTEN_KEEPALIVE kestrune::StreamDecryptor* kes_decryptor_new(const std::uint8_t* key,
                                                                  std::size_t keySize) {
    return new kestrune::StreamDecryptor(keyText(key, keySize));
}

// Decrypts the next size bytes of a block in place. The header's bytes are held back, so the data
// is the tail of the piece: returns how many bytes at its front are not data.
EMSCRIPTEN_KEEPALIVE std::size_t kes_decryptor_transform(kestrune::StreamDecryptor* decryptor,
                                                         std::uint8_t* data, std::size_t size) {
    const std::span<std::uint8_t> out = decryptor->transform(std::span<std::uint8_t>(data, size));
    return size - out.size();
}

// Whether the block so far carried any data (a block of 8 bytes or fewer carries none).
EMSCRIPTEN_KEEPALIVE int kes_decryptor_has_body(const kestrune::StreamDecryptor* decryptor) {
    return decryptor->hasBody() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void kes_decryptor_delete(kestrune::StreamDecryptor* decryptor) {
    delete decryptor;
}

// A decryption of an armored block, which reads text and gives data as its lines complete.
EMSCRIPTEN_KEEPALIVE ArmoredDecryption* kes_armored_new(const std::uint8_t* key,
                                                        std::size_t keySize) {
    return new ArmoredDecryption(keyText(key, keySize));
}

// Reads the next piece of text (finish: at the end, size may be 0) and leaves the data it
// completes as the result. Returns the ArmorError; kes_armored_line names the line.
EMSCRIPTEN_KEEPALIVE int kes_armored_transform(ArmoredDecryption* job, const std::uint8_t* text,
                                               std::size_t size, int finish) {
    job->block.clear();
    ArmorError error = job->armor.add(textAt(text, size), job->block);
    if (error == ArmorError::None && finish) {
        error = job->armor.finish(job->block);
    }
    const std::span<std::uint8_t> data = job->decryptor.transform(job->block);
    g_result.assign(data.begin(), data.end());
    return static_cast<int>(error);
}

EMSCRIPTEN_KEEPALIVE std::size_t kes_armored_line(const ArmoredDecryption* job) {
    return job->armor.errorLine();
}

EMSCRIPTEN_KEEPALIVE int kes_armored_has_body(const ArmoredDecryption* job) {
    return job->decryptor.hasBody() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void kes_armored_delete(ArmoredDecryption* job) {
    delete job;
}

}  // extern "C"
