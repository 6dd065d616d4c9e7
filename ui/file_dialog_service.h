#pragma once

// The window's one file dialog object. Both file commands, in both directions, share it, and it
// remembers a single file name: the path of the last dialog the user confirmed, whichever mode it
// was in. Every show starts with that name in the dialog's name field.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kestrune {

class FileDialogService : public QObject {
    Q_OBJECT

public:
    enum class Mode { Open, Save };

    explicit FileDialogService(QObject* parent = nullptr);
    ~FileDialogService() override;

    // Shows the dialog in mode, starting at fileName(). Returns true when the user confirmed a
    // path, which then becomes fileName(); a cancelled dialog returns false and changes nothing.
    [[nodiscard]] bool show(Mode mode);

    // Shows the open dialog so that the user may pick one file or several, starting at
    // fileName(). Returns the chosen paths, the first of which becomes fileName(); an empty list
    // when the user cancelled, which changes nothing.
    [[nodiscard]] QStringList showOpenMany();

    // Asks for a folder, starting at the folder of fileName(). Returns the chosen folder, or an
    // empty string when the user cancelled. fileName() stays as it was: the next dialog starts at
    // the files again.
    [[nodiscard]] QString showFolder();

    // Remembers path as if the user had confirmed it in a dialog (files dropped on the window).
    void setFileName(const QString& path) { m_fileName = path; }

    // The remembered full path; empty until a dialog has been confirmed.
    [[nodiscard]] QString fileName() const { return m_fileName; }

protected:
    // Asks the user for a path, starting at startPath (may be empty). Returns the chosen path, or
    // an empty string when the user cancelled.
    virtual QString ask(Mode mode, const QString& startPath) = 0;
    // Asks for one or more existing files, starting at startPath. Returns them, or an empty list
    // when the user cancelled. By default the open dialog of ask(), which takes one.
    virtual QStringList askMany(const QString& startPath);
    // Asks for a folder, starting at startFolder. Returns it, or an empty string when the user
    // cancelled. By default there is no folder dialog, which reads as a cancel.
    virtual QString askFolder(const QString& startFolder);

private:
    QString m_fileName;
};

// The standard Qt dialogs: no title, no file-type filter, no initial directory beyond the
// remembered name. Open mode accepts a name that does not exist (the command then says so);
// save mode asks before replacing an existing file. The open dialog for several files takes
// existing files only, as any dialog with several selections does; the folder dialog shows
// folders only and says what the folder is for.
class QtFileDialogService final : public FileDialogService {
    Q_OBJECT

public:
    // parent is the window the dialogs are modal to; it also owns this object.
    explicit QtFileDialogService(QWidget* parent);

protected:
    QString ask(Mode mode, const QString& startPath) override;
    QStringList askMany(const QString& startPath) override;
    QString askFolder(const QString& startFolder) override;

private:
    QPointer<QWidget> m_window;
};

}  // namespace kestrune
