/*
 * Adds two entries to the context menus of two plain-text boxes: one puts the last encrypted block
 * on the clipboard as armored text, the other reads armored text from the clipboard, dearmors it,
 * decrypts it with the key box's text and shows the result. The constructor connects each box's
 * customContextMenuRequested to a menu builder, and showMenu pops that menu up. The entries' slots
 * run their work through runGuarded and report problems in a message box over the window.
 * m_lastBlock, set from outside through setLastBlock, is the only data shared between calls, and
 * it decides whether the copy entry is enabled.
 */
#include "ui/armor_clipboard.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolTip>
#include <utility>

#include "cipher/armor.h"
#include "text/text_codec.h"
#include "ui/edit_box_text.h"
#include "ui/message_sink.h"
#include "ui/slot_guard.h"

namespace kestrune {
// None and NoBlock fall through to the empty return; decryptPastedBlock words NoBlock itself and
// never calls this for None.
QString ArmorProblemText(ArmorError error, char32_t character) {
    switch (error) {
        case ArmorError::None:
            break;
        case ArmorError::NoBlock:
            break;
        case ArmorError::MissingEnd:
            return QStringLiteral("缺少结束行 %1").arg(QString::fromLatin1(kArmorEndLine));
        case ArmorError::SeveralBlocks:
            return QStringLiteral("有不止一个加密块，请只复制一个");
        case ArmorError::BadLineShape:
            return QStringLiteral("Base64 行长不对（每行 64 个字符，只有最后一行可以较短）");
        case ArmorError::BadCharacter:
            // A character of 0 means the dearmoring did not know which character it was, so none
            // is named.
            return character == 0 ? QStringLiteral("含有不属于 Base64 的字符")
                                  : QStringLiteral("含有不属于 Base64 的字符 %1")
                                        .arg(QString::fromStdString(ArmorCharacterText(character)));
        case ArmorError::BadPadding:
            return QStringLiteral("Base64 末尾的填充不对");
        case ArmorError::NonZeroPadBits:
            return QStringLiteral("Base64 末尾含有多余的位");
        case ArmorError::EmptyLine:
            return QStringLiteral("加密块中间有空行");
        case ArmorError::LengthMismatch:
            return QStringLiteral("长度与校验行不符，有一行丢失或多出");
        case ArmorError::ChecksumMismatch:
            return QStringLiteral("内容与校验行不符，有一行被改动或调换");
        case ArmorError::BadCheckLine:
            return QStringLiteral("校验行损坏，或校验行之后还有 Base64 行");
    }
    return {};
}

const QString ArmorClipboard::kCopyCaption = QStringLiteral("复制加密块（文本格式）");
const QString ArmorClipboard::kDecryptCaption = QStringLiteral("解密剪贴板中的加密块");
// The captions are inserted with arg, so the hint always names the entry as the menu shows it.
const QString ArmorClipboard::kEncryptedTextHint =
    QStringLiteral(
        "右键菜单（或 Shift+F10）中的“%1”复制可以解密的文本格式；"
        "框中显示的文字不能用来解密。")
        .arg(kCopyCaption);
const QString ArmorClipboard::kDecryptedTextHint =
    QStringLiteral("右键菜单（或 Shift+F10）中的“%1”解密从邮件或聊天中复制来的加密块。")
        .arg(kDecryptCaption);
const QString ArmorClipboard::kCopiedSign =
    QStringLiteral("已复制加密块（文本格式），可以粘贴到邮件或聊天中。");
const QString ArmorClipboard::kUncheckedSign =
    QStringLiteral("已解密。这个加密块没有校验行（由旧版本生成），无法确认它完整无缺。");

ArmorClipboard::ArmorClipboard(QPlainTextEdit& encryptedText, QPlainTextEdit& decryptedText,
                               const QLineEdit& decryptionKey, QWidget* window)
    : QObject(window),
      m_encryptedText(encryptedText),
      m_decryptedText(decryptedText),
      m_decryptionKey(decryptionKey),
      m_window(window) {
    // With CustomContextMenu, a right click emits customContextMenuRequested instead of opening
    // Qt's default menu, so the builders below can extend that menu.
    encryptedText.setContextMenuPolicy(Qt::CustomContextMenu);
    decryptedText.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&encryptedText, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) {
                showMenu(encryptedTextMenu(position), m_encryptedText, position);
            });
    connect(&decryptedText, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) {
                showMenu(decryptedTextMenu(position), m_decryptedText, position);
            });
    // Where the entries are is said where people look (the tooltip) and where screen readers
    // read (after the box's description); Shift+F10 opens the menu as the Menu key does, at the
    // text cursor.
    const std::pair<QPlainTextEdit*, const QString*> hints[] = {
        {&encryptedText, &kEncryptedTextHint}, {&decryptedText, &kDecryptedTextHint}};
    for (const auto& [box, hint] : hints) {
        box->setToolTip(*hint);
        const QString description = box->accessibleDescription();
        // Any existing description is kept, and the hint is appended after a space.
        box->setAccessibleDescription(
            description.isEmpty() ? *hint : description + QLatin1Char(' ') + *hint);
        // The shortcut's parent is the box and its context is WidgetShortcut, so it fires only
        // while that box has focus. It emits the same signal with the text cursor's centre, which,
        // like a mouse position, is in viewport coordinates.
        auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), box);
        menuKey->setContext(Qt::WidgetShortcut);
        connect(menuKey, &QShortcut::activated, box,
                [box] { emit box->customContextMenuRequested(box->cursorRect().center()); });
    }
}

void ArmorClipboard::setLastBlock(Bytes block) {
    m_lastBlock = std::move(block);
}

QMenu* ArmorClipboard::encryptedTextMenu(const QPoint& position) {
    QMenu* menu = m_encryptedText.createStandardContextMenu(position);
    menu->addSeparator();
    QAction* copy = menu->addAction(kCopyCaption, this, &ArmorClipboard::copyBlock);
    // The entry is greyed out until a round trip has produced a block; copyLastBlock checks for
    // emptiness again.
    copy->setEnabled(!m_lastBlock.empty());
    return menu;
}

QMenu* ArmorClipboard::decryptedTextMenu(const QPoint& position) {
    QMenu* menu = m_decryptedText.createStandardContextMenu(position);
    menu->addSeparator();
    menu->addAction(kDecryptCaption, this, &ArmorClipboard::decryptFromClipboard);
    return menu;
}

void ArmorClipboard::showMenu(QMenu* menu, const QPlainTextEdit& box, const QPoint& position) {
    // The position comes in the coordinates of the box's viewport. popup() rather than exec():
    // the entries do their work from the event loop, after the menu has closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Each request builds a new menu, and WA_DeleteOnClose frees it once it closes.
    menu->popup(box.viewport()->mapToGlobal(position));
}

// The slots run their work through runGuarded: nothing they throw reaches Qt's event loop.
void ArmorClipboard::copyBlock() {
    MessageBoxSink messages(m_window);
    // A fresh sink is made for each call, over whatever m_window currently holds.
    runGuarded(messages, [this] { copyLastBlock(); });
}

void ArmorClipboard::decryptFromClipboard() {
    MessageBoxSink messages(m_window);
    runGuarded(messages, [this] { decryptPastedBlock(); });
}

void ArmorClipboard::copyLastBlock() {
    if (m_lastBlock.empty()) {
        return;
    }
    // The clipboard receives the armored form of the stored block, never the text shown in the
    // box.
    QGuiApplication::clipboard()->setText(QString::fromStdString(ArmorBlock(m_lastBlock)));
    // A short sign at the box, which goes by itself and needs no answer.
    QToolTip::showText(m_encryptedText.mapToGlobal(m_encryptedText.rect().center()), kCopiedSign,
                       &m_encryptedText, {}, 3000);
}

void ArmorClipboard::decryptPastedBlock() {
    const QString pasted = QGuiApplication::clipboard()->text();
    // toStdString yields UTF-8, which is the form DearmorBlock receives.
    const DearmoredBlock read = DearmorBlock(pasted.toStdString());
    if (read.error == ArmorError::NoBlock) {
        showError(
            QStringLiteral("剪贴板中没有加密块。请先复制以 %1 开始、以 %2 结束的整段文字。")
                .arg(QString::fromLatin1(kArmorBeginLine), QString::fromLatin1(kArmorEndLine)));
        return;
    }
    if (read.error != ArmorError::None) {
        // A line of 0 means no line is known, so the line note is left out.
        const QString where =
            read.line > 0 ? QStringLiteral("（第 %1 行）").arg(read.line) : QString();
        showError(QStringLiteral("剪贴板中的加密块无法读取%1：%2")
                      .arg(where, ArmorProblemText(read.error, read.character)));
        return;
    }
    // A block that dearmors but is shorter than kMinimumBlockSize is refused before decryption. As
    // with every error path here, the result box is left as it was.
    if (read.block.size() < kMinimumBlockSize) {
        showError(QStringLiteral("剪贴板中的加密块太短，不含任何内容。"));
        return;
    }
    const Bytes decrypted =
        DynamicDecrypt(read.block, KeyTextFromUtf8(editBoxText(m_decryptionKey)));
    setEditBoxText(m_decryptedText, BytesToText(decrypted));
    // An unchecked block is still decrypted and shown; the tooltip only says that its integrity
    // could not be confirmed.
    if (!read.checked) {
        // Said once, beside the result, and gone by itself: the text is there either way.
        QToolTip::showText(m_decryptedText.mapToGlobal(m_decryptedText.rect().center()),
                           kUncheckedSign, &m_decryptedText, {}, 5000);
    }
}

// Errors found in the pasted text are reported directly, outside runGuarded.
void ArmorClipboard::showError(const QString& text) {
    MessageBoxSink messages(m_window);
    messages.showError(text);
}

}  // namespace kestrune
