#include "ui/file_dialog_service.h"

#include <QFileDialog>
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

}  // namespace kestrune
