#pragma once

#include <QDialog>
#include <QStringList>

#include "cipher/block_seed.h"

class QKeyEvent;
class QLineEdit;
class QScrollArea;
class QPlainTextEdit;
class QPushButton;

namespace kestrune {

class ArmorClipboard;
class FileDialogService;

// The program's one window: the plaintext box, the two key boxes, the two result boxes and the
// three command buttons at fixed positions in a fixed-size client area. Shown with exec(); Esc
// from any control closes it.
class MainWindow : public QDialog {
    Q_OBJECT

public:
    // The size of the client area: what a 563 x 590 fixed Windows frame leaves inside.
    static constexpr int kClientWidth = 557;
    static constexpr int kClientHeight = 561;
    // The size of the window's text, in pixels; the captions are laid out for it.
    static constexpr int kFontPixelSize = 12;

    // seeds supplies the uptime and mask of each encryption; the default reads the system uptime
    // and draws from the process-wide mask generator. fileDialog is the dialog object both file
    // commands share; the window takes it over, or makes the standard Qt one when it is null.
    explicit MainWindow(SeedSource seeds = defaultSeedSource(),
                        FileDialogService* fileDialog = nullptr, QWidget* parent = nullptr);

    [[nodiscard]] static SeedSource defaultSeedSource();

    // Fits the window to a screen whose free area is available (in the screen's coordinates):
    // where the window fits, its size is exactly the fixed client size; where it does not, the
    // window shrinks to the free area and the controls scroll inside it. Centres the window on
    // that area. The constructor calls it for the screen the window opens on.
    void fitToScreen(const QRect& available);

    // The file commands on the files the program was started with: blocks (raw or armored) to
    // 文件解密's flow, other files to 文件加密's; for a mix, a question asks which (Cancel runs
    // neither). Then a small dialog asks for the key, with the key box's text filled in; the key
    // given goes into the box, and the command runs as started from the file manager
    // (StartedFrom::FileManager). Nothing happens for an empty list or while a command runs.
    void openFiles(const QStringList& paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void runTextRoundTrip();
    void encryptFile();
    void decryptFile();

private:
    // The file commands on inputs chosen beforehand (dropped files), or through the open dialog
    // when inputs is empty. A drop that arrives while a command runs is refused.
    void encryptFiles(const QStringList& inputs, bool fromFileManager = false);
    void decryptFiles(const QStringList& inputs, bool fromFileManager = false);

    SeedSource m_seeds;
    bool m_fileCommandRunning = false;

    QPlainTextEdit* m_plainText = nullptr;       // 待加密内容
    QLineEdit* m_encryptionKey = nullptr;        // 加密key
    QPlainTextEdit* m_encryptedText = nullptr;   // 加密后内容
    QPlainTextEdit* m_decryptedText = nullptr;   // 解密后内容
    QLineEdit* m_decryptionKey = nullptr;        // 解密key
    QPushButton* m_encryptFileButton = nullptr;  // 文件_加密
    QPushButton* m_roundTripButton = nullptr;    // 动态加密解密
    QPushButton* m_decryptFileButton = nullptr;  // 文件_解密
    FileDialogService* m_fileDialog = nullptr;   // 通用对话框1
    ArmorClipboard* m_armorClipboard = nullptr;  // the result boxes' clipboard entries
    QScrollArea* m_scrollArea = nullptr;         // only while the screen is too small
};

}  // namespace kestrune
