/*
 * Builds the shared table of decrypt inputs from one plaintext. It encrypts the plaintext once
 * under kInputCaseKey and armors the block, then derives most rows' content from that block or its
 * armor by changing line breaks, quoting, putting a long letter in front, cutting the last
 * character or overwriting one. Rows that must decrypt carry the plaintext as their data; asked
 * and refused rows carry none.
 */
#include "testing/input_cases.h"

#include <algorithm>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune::inputcases {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every line of text with prefix before it and CR LF after it, as a mail client quotes a reply.
std::string quoted(std::string_view text, std::string_view prefix) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos;
         start = end + 1, end = text.find('\n', start)) {
        // Each '\n' of the text becomes CR LF, so the quoted armor has the CR LF lines the row's
        // name promises.
        out += std::string(prefix) + std::string(text.substr(start, end - start)) + "\r\n";
    }
    return out;
}

}  // namespace

std::vector<InputCase> InputCases() {
    // ASCII lines followed by a UTF-8 line of non-ASCII text, so bytes above 0x7F are part of what
    // a decryption must give back unchanged.
    const Bytes data = bytesOf("Dear Li Wei,\nThe meeting moves to Thursday.\n会议改到星期四。\n");
    // The seed callback returns one constant BlockSeed, and every row built from block or armor
    // shares this one encryption.
    const Bytes block = DynamicEncrypt(data, std::string(kInputCaseKey), [] {
        return BlockSeed{0x1234ABCDu, 77};
    });
    const std::string armor = ArmorBlock(block);
    // A block's bytes whose header fails the check, as armor.
    const Bytes noise = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0};
    const std::string noiseArmor = ArmorBlock(noise);
    std::string letter;
    // Grows in whole 76-byte lines until it holds at least 70 << 10 = 71680 bytes, which takes 944
    // lines, 71744 bytes. The same failing armor is asked about right after "Hi," but refused as
    // NotABlock after this letter.
    while (letter.size() < (std::size_t{70} << 10)) {
        letter += "The figures for the spring are in the second table, as we agreed on Monday.\n";
    }
    std::string crOnly = armor;
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    std::string damaged = armor;
    // '*' goes over the fifth character of the armor's second line; the row built from it expects
    // DamagedArmor.
    damaged[damaged.find('\n') + 5] = '*';

    const auto decrypted = [&](std::string name, std::string content) {
        return InputCase{std::move(name), bytesOf(content), Outcome::Decrypted, Reason::None, data};
    };
    const auto refused = [&](std::string name, std::string content, Reason reason) {
        return InputCase{std::move(name), bytesOf(content), Outcome::Refused, reason, {}};
    };
    // In the row of bytes that fail the check, the explicit length 16 keeps the three NUL bytes,
    // where construction from a plain char pointer would stop at the first of them.
    return {
        decrypted("raw block", textOf(block)),
        decrypted("armored", armor),
        decrypted("armored in a quoted reply with CR LF", "Hi,\r\n\r\n" + quoted(armor, "> ")),
        decrypted("armored with CR-only lines", crOnly),
        decrypted("armored without a final line break", armor.substr(0, armor.size() - 1)),
        decrypted("armored after 70 KiB of a letter", letter + "\n" + armor),
        {"bytes that fail the block check",
         bytesOf(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)),
         Outcome::Asked,
         Reason::None,
         {}},
        {"armor whose block fails the check",
         bytesOf("Hi,\n\n" + noiseArmor),
         Outcome::Asked,
         Reason::None,
         {}},
        refused("empty", "", Reason::Empty),
        refused("five bytes", "abcde", Reason::TooShort),
        refused("armor of a block too short", ArmorBlock(bytesOf("12345678")), Reason::TooShort),
        refused("text without a block", "Just a letter,\nwith no block in it.\n", Reason::NoArmor),
        refused("damaged armor", "Hi,\n" + damaged, Reason::DamagedArmor),
        refused("armor after 70 KiB whose block fails the check", letter + "\n" + noiseArmor,
                Reason::NotABlock),
    };
}

std::string_view OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Decrypted:
            return "decrypted";
        case Outcome::Asked:
            return "asked";
        case Outcome::Refused:
            return "refused";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "?";
}

std::string_view ReasonName(Reason reason) {
    switch (reason) {
        case Reason::None:
            return "none";
        case Reason::Empty:
            return "empty";
        case Reason::TooShort:
            return "too short";
        case Reason::NotABlock:
            return "not a block";
        case Reason::NoArmor:
            return "no armor";
        case Reason::DamagedArmor:
            return "damaged armor";
    }
    return "?";
}

}  // namespace kestrune::inputcases
