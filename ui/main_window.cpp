#include "ui/main_window.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>
#include <limits>
#include <utility>

#include "cipher/dynamic_cipher.h"
#include "command/system_seed.h"
#include "text/text_codec.h"
#include "ui/armor_clipboard.h"
#include "ui/edit_box_text.h"
#include "ui/file_commands.h"
#include "ui/file_dialog_service.h"
#include "ui/file_drop_target.h"
#include "ui/focus_return.h"
#include "ui/long_line_layout.h"
#include "ui/opened_files.h"
#include "ui/sample_text.h"
#include "ui/screen_reader_names.h"
#include "ui/slot_guard.h"
#include "ui/text_round_trip.h"
#include "ui/window_fit.h"

namespace kestrune {
namespace {

// What a window manager's frame takes around the client area, at most, on the desktops this
// program meets; the frame's real size is only known once the window is shown.
constexpr QMargins kFrameAllowance(4, 32, 4, 4);

// A selection is drawn in the Inactive colours while its box lacks focus; painting it in the
// box's own colours hides it there, as the user of a classic edit box expects.
void hideSelectionWithoutFocus(QWidget* box) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::Text));
    box->setPalette(palette);
}

QPlainTextEdit* makeMultiLineBox(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* box = new QPlainTextEdit(parent);
    keepGlyphsOfLongLines(*box);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Enter is a line break, Tab goes on to the next control.
    box->setTabChangesFocus(true);
    hideSelectionWithoutFocus(box);
    return box;
}

QLineEdit* makeKeyBox(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    // QLineEdit stops at 32767 characters by default; a key text has no limit.
    box->setMaxLength(std::numeric_limits<int>::max());
    setEditBoxText(*box, DefaultKeyText);
    box->setCursorPosition(0);
    hideSelectionWithoutFocus(box);
    return box;
}

void makeLabel(QWidget* parent, const QString& name, const QRect& geometry,
               const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QRect& geometry,
                        const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // In a QDialog, Enter would otherwise click the first auto-default button from anywhere,
    // including the key boxes. No button here is a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

SeedSource MainWindow::defaultSeedSource() {
    return [] { return NextSystemSeed(); };
}

MainWindow::MainWindow(SeedSource seeds, FileDialogService* fileDialog, QWidget* parent)
    : QDialog(parent), m_seeds(std::move(seeds)) {
    // A top-level window of its own (so it gets a taskbar entry) with a title bar, system menu
    // and close button, but no minimise, maximise or context-help button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Kestrune动态加解密 v1.0"));
    setFixedSize(kClientWidth, kClientHeight);
    // The controls have fixed pixel sizes made for a 12-pixel font (9 points on a 96 dpi
    // screen), so the desktop's font size would clip the captions. A Chinese UI face comes
    // first: its Latin letters are narrow enough for "加密key:" in 46 pixels, and it keeps
    // the captions in one face. Without one, the desktop's family is used.
    QFont windowFont = font();
    windowFont.setFamilies({QStringLiteral("WenQuanYi Micro Hei"),
                            QStringLiteral("Noto Sans CJK SC"), windowFont.family()});
    windowFont.setPixelSize(kFontPixelSize);
    setFont(windowFont);

    // Created in the order Tab visits them: top to bottom, then the buttons left to right.
    m_plainText = makeMultiLineBox(this, QStringLiteral("待加密内容"), {1, 0, 552, 168});
    makeLabel(this, QStringLiteral("标签4"), {444, 167, 103, 24}, QStringLiteral("↑待加密的内容↑"));
    makeLabel(this, QStringLiteral("标签1"), {6, 171, 46, 16}, QStringLiteral("加密key:"));
    m_encryptionKey = makeKeyBox(this, QStringLiteral("加密key"), {55, 170, 385, 18});
    m_encryptedText = makeMultiLineBox(this, QStringLiteral("加密后内容"), {2, 192, 552, 96});
    makeLabel(this, QStringLiteral("标签3"), {444, 292, 93, 23}, QStringLiteral("↑加密后的格式↑"));
    m_decryptedText = makeMultiLineBox(this, QStringLiteral("解密后内容"), {1, 321, 552, 168});
    makeLabel(this, QStringLiteral("标签2"), {6, 497, 46, 16}, QStringLiteral("解密key:"));
    m_decryptionKey = makeKeyBox(this, QStringLiteral("解密key"), {56, 497, 385, 18});
    makeLabel(this, QStringLiteral("标签5"), {444, 493, 95, 24}, QStringLiteral("↑解密后的内容↑"));
    m_encryptFileButton = makeButton(this, QStringLiteral("文件_加密"), {68, 528, 72, 24},
                                     QStringLiteral("文件加密"));
    m_roundTripButton = makeButton(this, QStringLiteral("动态加密解密"), {235, 528, 99, 24},
                                   QStringLiteral("动态加密解密"));
    m_decryptFileButton = makeButton(this, QStringLiteral("文件_解密"), {430, 528, 72, 24},
                                     QStringLiteral("文件解密"));

    m_fileDialog = fileDialog != nullptr ? fileDialog : new QtFileDialogService(this);
    m_fileDialog->setParent(this);
    m_fileDialog->setObjectName(QStringLiteral("通用对话框1"));

    setEditBoxText(*m_plainText, sampleText());
    describeControlsForScreenReaders(*this);

    m_armorClipboard =
        new ArmorClipboard(*m_encryptedText, *m_decryptedText, *m_decryptionKey, this);
    new FocusReturn(this);
    if (const QScreen* opensOn = screen()) {
        fitToScreen(opensOn->availableGeometry());
    }

    connect(m_roundTripButton, &QPushButton::clicked, this, &MainWindow::runTextRoundTrip);
    connect(m_encryptFileButton, &QPushButton::clicked, this, &MainWindow::encryptFile);
    connect(m_decryptFileButton, &QPushButton::clicked, this, &MainWindow::decryptFile);
    // Files dragged from a file manager onto a file button run that command on them.
    new FileDropTarget(m_encryptFileButton,
                       [this](const QStringList& paths) { encryptFiles(paths); });
    new FileDropTarget(m_decryptFileButton,
                       [this](const QStringList& paths) { decryptFiles(paths); });
}

void MainWindow::fitToScreen(const QRect& available) {
    const QSize client(kClientWidth, kClientHeight);
    const WindowFit fit = fitWindow(client, available.size(), kFrameAllowance,
                                    style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    if (fit.scrolls && m_scrollArea == nullptr) {
        // The controls move, in creation order (which is the Tab order), onto a page of the
        // fixed size inside a scroll area; their positions on the page stay as they were.
        auto* page = new QWidget;
        page->setFixedSize(client);
        for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (control->isWindow()) continue;
            control->setParent(page);
            control->show();
        }
        m_scrollArea = new QScrollArea(this);
        m_scrollArea->setFrameShape(QFrame::NoFrame);
        m_scrollArea->setWidget(page);
        m_scrollArea->show();
    } else if (!fit.scrolls && m_scrollArea != nullptr) {
        QWidget* page = m_scrollArea->takeWidget();
        for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            control->setParent(this);
            control->show();
        }
        delete page;
        delete m_scrollArea;
        m_scrollArea = nullptr;
    }
    setFixedSize(fit.clientSize);
    if (m_scrollArea != nullptr) {
        m_scrollArea->setGeometry(rect());
    }
    // Where the window fits, QDialog centres it when it is shown; where it does not, it goes to
    // the top of the free area, centred across, so that its title bar can be reached.
    if (fit.scrolls) {
        const int outerWidth =
            fit.clientSize.width() + kFrameAllowance.left() + kFrameAllowance.right();
        move(available.x() + std::max(0, (available.width() - outerWidth) / 2), available.y());
    }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter on a focused button presses it, as in any Windows dialog; everywhere else Enter does
    // nothing here (QDialog would look for a default button, and there is none). Esc falls through
    // to QDialog, which closes the window.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MainWindow::runTextRoundTrip() {
    MessageBoxSink messages(this);
    runGuarded(messages, [this] {
        m_armorClipboard->setLastBlock(RunTextRoundTrip(
            {*m_plainText, *m_encryptionKey, *m_encryptedText, *m_decryptedText, *m_decryptionKey},
            m_seeds));
    });
}

void MainWindow::openFiles(const QStringList& paths) {
    if (m_fileCommandRunning) {
        return;
    }
    switch (SortOpenedFiles(paths)) {
        case OpenedFiles::None:
            return;
        case OpenedFiles::Blocks:
            decryptFiles(paths);
            return;
        case OpenedFiles::Others:
            encryptFiles(paths);
            return;
        case OpenedFiles::Mixed:
            break;
    }
    QMessageBox question(
        QMessageBox::Question, windowTitle(),
        QStringLiteral("这些文件中有的是加密块，有的不是。要对全部 %1 个文件做哪个命令？")
            .arg(paths.size()),
        QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("openedFilesQuestion"));
    QPushButton* encrypt = question.addButton(m_encryptFileButton->text(), QMessageBox::AcceptRole);
    QPushButton* decrypt = question.addButton(m_decryptFileButton->text(), QMessageBox::AcceptRole);
    encrypt->setObjectName(QStringLiteral("encryptOpenedFiles"));
    decrypt->setObjectName(QStringLiteral("decryptOpenedFiles"));
    question.setDefaultButton(QMessageBox::Cancel);
    question.exec();
    if (question.clickedButton() == encrypt) {
        encryptFiles(paths);
    } else if (question.clickedButton() == decrypt) {
        decryptFiles(paths);
    }
}

void MainWindow::encryptFile() {
    encryptFiles({});
}

void MainWindow::decryptFile() {
    decryptFiles({});
}

namespace {

// Marks a file command as running for as long as it lives.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& m_flag;
};

}  // namespace

void MainWindow::encryptFiles(const QStringList& inputs) {
    // A drop can be delivered while a command waits for its progress dialog to appear.
    if (m_fileCommandRunning) {
        return;
    }
    RunningFlag running(m_fileCommandRunning);
    MessageBoxSink messages(this);
    ProgressDialogFeedback progress(this);
    runGuarded(messages, [&] {
        EncryptFileCommand({*m_fileDialog, messages, progress},
                           KeyTextFromUtf8(editBoxText(*m_encryptionKey)), m_seeds, inputs);
    });
}

void MainWindow::decryptFiles(const QStringList& inputs) {
    if (m_fileCommandRunning) {
        return;
    }
    RunningFlag running(m_fileCommandRunning);
    MessageBoxSink messages(this);
    ProgressDialogFeedback progress(this);
    runGuarded(messages, [&] {
        DecryptFileCommand({*m_fileDialog, messages, progress},
                           KeyTextFromUtf8(editBoxText(*m_decryptionKey)), inputs);
    });
}

}  // namespace kestrune
