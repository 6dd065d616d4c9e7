#pragma once

#include "cipher/block_seed.h"
#include "cipher/dynamic_cipher.h"

class QLineEdit;
class QPlainTextEdit;

namespace kestrune {

// The five boxes the text round trip reads and writes.
struct TextRoundTripBoxes {
    const QPlainTextEdit& plainText;  // 待加密内容, read
    const QLineEdit& encryptionKey;   // 加密key, read
    QPlainTextEdit& encryptedText;    // 加密后内容, replaced
    QPlainTextEdit& decryptedText;    // 解密后内容, replaced
    const QLineEdit& decryptionKey;   // 解密key, read
};

// Encrypts the plaintext box with the encryption key, shows the block as text (up to its first
// zero byte), decrypts the block itself with the decryption key and shows the result. The key
// boxes are read as they are now and never written; an empty one stands for DefaultKeyText.
// An empty plaintext clears both result boxes and draws no seed. Returns the block itself (empty
// when the plaintext was), which the box shows only in part.
Bytes RunTextRoundTrip(const TextRoundTripBoxes& boxes, const SeedSource& seeds);

}  // namespace kestrune
