#pragma once

// The armored text form of a block through the clipboard: the context menu of 加密后内容 copies
// the last block the round trip made, and that of 解密后内容 decrypts a block pasted from a mail
// or a chat with the decryption key. The boxes keep their standard menu entries; these two come
// after them, and the boxes' tooltips name them. The round trip itself, and what it shows, do not
// change.

#include <QObject>
#include <QPointer>
#include <QString>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QWidget;

namespace kestrune {

// What is wrong with damaged armor, in the window's language; character is the one a
// BadCharacter error found (0 when it is not known). Empty for None and NoBlock.
[[nodiscard]] QString ArmorProblemText(ArmorError error, char32_t character);

class ArmorClipboard : public QObject {
    Q_OBJECT

public:
    // The captions of the two entries.
    static const QString kCopyCaption;
    static const QString kDecryptCaption;
    // The boxes' tooltips (also added to their accessible descriptions), naming the entries.
    static const QString kEncryptedTextHint;
    static const QString kDecryptedTextHint;
    // Shown as a tooltip at 加密后内容 once the block is on the clipboard.
    static const QString kCopiedSign;
    // Shown as a tooltip at 解密后内容 when the pasted block had no check line (older armor).
    static const QString kUncheckedSign;

    // Adds the entries to the context menus of encryptedText (加密后内容) and decryptedText
    // (解密后内容); the decryption key is read from decryptionKey (解密key) at each use. Messages
    // go to a box over window, which also owns this object.
    ArmorClipboard(QPlainTextEdit& encryptedText, QPlainTextEdit& decryptedText,
                   const QLineEdit& decryptionKey, QWidget* window);

    // The block the last round trip made; empty (the copy entry disabled) until there is one.
    void setLastBlock(Bytes block);

    // The context menu of a box: the standard one plus this object's entry.
    [[nodiscard]] QMenu* encryptedTextMenu(const QPoint& position);
    [[nodiscard]] QMenu* decryptedTextMenu(const QPoint& position);

public slots:
    // Puts the last block on the clipboard in armored form.
    void copyBlock();
    // Reads an armored block from the clipboard, decrypts it and shows the result in 解密后内容;
    // says why when the clipboard holds no readable block, and leaves the box as it was then.
    void decryptFromClipboard();

private:
    void copyLastBlock();
    void decryptPastedBlock();
    void showMenu(QMenu* menu, const QPlainTextEdit& box, const QPoint& position);
    void showError(const QString& text);

    QPlainTextEdit& m_encryptedText;
    QPlainTextEdit& m_decryptedText;
    const QLineEdit& m_decryptionKey;
    QPointer<QWidget> m_window;
    Bytes m_lastBlock;
};

}  // namespace kestrune
