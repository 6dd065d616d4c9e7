#include "ui/file_dialog_service.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace kestrune {

FileDialogService::FileDialogService(QObject* parent) : QObject(parent) {}

FileDialogService::~FileDialogService() = default;

bool FileDialogService::show(Mode mode) {
    const QString chosen = ask(mode, m_fileName);
    if (chosen.isEmpty()) {
        return false;
    }
    m_fileName = chosen;
    return true;
}

QStringList FileDialogService::showOpenMany() {
    QStringList chosen = askMany(m_fileName);
    chosen.removeAll(QString());
    if (!chosen.isEmpty()) {
        m_fileName = chosen.first();
    }
    return chosen;
}

QString FileDialogService::showFolder() {
    const QString start = m_fileName.isEmpty() ? QString() : QFileInfo(m_fileName).absolutePath();
    return askFolder(start);
}

QStringList FileDialogService::askMany(const QString& startPath) {
    const QString chosen = ask(Mode::Open, startPath);
    return chosen.isEmpty() ? QStringList() : QStringList{chosen};
}

QString FileDialogService::askFolder(const QString&) {
    return {};
}

QtFileDialogService::QtFileDialogService(QWidget* parent)
    : FileDialogService(parent), m_window(parent) {}

QString QtFileDialogService::ask(Mode mode, const QString& startPath) {
    // Built by hand rather than through QFileDialog::getOpenFileName, which would insist that the
    // file exists. The constructor splits startPath into the folder to show and the name to put
    // in the name field, as the static helpers do.
    QFileDialog dialog(m_window, QString(), startPath);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Save mode keeps the default question before an existing file is replaced: the name field
    // starts at the input's own path, so two presses of Enter would otherwise overwrite it.
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QStringList QtFileDialogService::askMany(const QString& startPath) {
    QFileDialog dialog(m_window, QString(), startPath);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

QString QtFileDialogService::askFolder(const QString& startFolder) {
    QFileDialog dialog(m_window, QStringLiteral("选择保存结果的文件夹"), startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList folders = dialog.selectedFiles();
    return folders.isEmpty() ? QString() : folders.first();
}

}  // namespace kestrune
