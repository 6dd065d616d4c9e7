#include "ui/text_round_trip.h"

#include "cipher/dynamic_cipher.h"
#include "text/text_codec.h"
#include "ui/edit_box_text.h"

namespace kestrune {

Bytes RunTextRoundTrip(const TextRoundTripBoxes& boxes, const SeedSource& seeds) {
    const Bytes plain = TextToBytes(editBoxText(boxes.plainText));
    const Bytes block =
        DynamicEncrypt(plain, KeyTextFromUtf8(editBoxText(boxes.encryptionKey)), seeds);
    setEditBoxText(boxes.encryptedText, BytesToText(block));
    // The block bytes, not the text just shown: that text ends at the block's first zero byte
    // and may hold replacement characters.
    const Bytes decrypted =
        DynamicDecrypt(block, KeyTextFromUtf8(editBoxText(boxes.decryptionKey)));
    setEditBoxText(boxes.decryptedText, BytesToText(decrypted));
    return block;
}

}  // namespace kestrune
