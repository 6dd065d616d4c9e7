/*
 * Builds and runs the modal key dialog: a plain-text label that lists the files, a line edit
 * filled with the key and fully selected, and OK and Cancel buttons; only an accepted dialog
 * yields the edited text.
 */
#include "ui/key_question.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include "text/file_name_quoting.h"
#include "ui/local_file_name.h"

namespace kestrune {
namespace {

// How many files the dialog names; the rest are counted.
constexpr qsizetype kNamedFiles = 5;

QString fileList(const QStringList& files) {
    QStringList lines;
    // Names at most kNamedFiles files by their last path component; with 7 files, 5 lines name
    // files and one more line counts the other 2.
    for (qsizetype i = 0; i < files.size() && i < kNamedFiles; ++i) {
        // Escaped as the file commands' messages escape names, so that none can break the list.
        lines << QStringLiteral("“%1”").arg(
            QString::fromStdString(EscapedFileName(LocalPath(files[i]).filename().native())));
    }
    if (files.size() > kNamedFiles) {
        lines << QStringLiteral("……另有 %1 个文件").arg(files.size() - kNamedFiles);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

std::optional<QString> askForKey(QWidget* window, bool decrypting, const QString& keyText,
                                 const QStringList& files) {
    QDialog dialog(window);
    dialog.setObjectName(QStringLiteral("openedFilesKey"));
    dialog.setWindowTitle(QStringLiteral("输入密钥"));
    auto* layout = new QVBoxLayout(&dialog);
    const QString what = decrypting ? QStringLiteral("要解密") : QStringLiteral("要加密");
    auto* label = new QLabel(
        QStringLiteral("%1 %2 个文件：\n%3\n\n%4时用的密钥（%5）：")
            .arg(what)
            .arg(files.size())
            .arg(fileList(files), decrypting ? QStringLiteral("解密") : QStringLiteral("加密"),
                 decrypting ? QStringLiteral("解密key") : QStringLiteral("加密key")),
        &dialog);
    // Plain text, so a file name that looks like markup shows as written instead of being
    // rendered.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* key = new QLineEdit(&dialog);
    key->setObjectName(QStringLiteral("openedFilesKeyText"));
    // QLineEdit's default limit of 32767 characters would cut a longer key short when it is set
    // here or typed.
    key->setMaxLength(std::numeric_limits<int>::max());
    key->setText(keyText);
    key->selectAll();
    label->setBuddy(key);
    layout->addWidget(key);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // With the focus in the key box, typing replaces the selected text, and Enter reaches the
    // button box's OK button, which accepts the dialog.
    key->setFocus();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Read after exec returns; the edit and the other widgets belong to dialog and live until it
    // goes out of scope.
    return key->text();
}

}  // namespace kestrune
