// kestrune: the window. No command line and no settings; the program lives as long as the window.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/version.h"
#include "platform/file_output.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    // Matches the installed menu entry (and the software centres' entry, which names it), so the
    // desktop shows its icon for the window.
    QApplication::setDesktopFileName(QStringLiteral("io.github.kestrune.kestrune"));

    // Qt's standard dialogs (open, save, the question before replacing a file) in the desktop's
    // language, where Qt's translations are installed; English otherwise.
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTranslations);
    }

    // A session that ends (logout, kill) in the middle of writing a file leaves no temporary
    // file beside the target; the target itself is only ever replaced whole.
    kestrune::FileOutput::installSignalHandlers();

    kestrune::MainWindow window;
    window.exec();
    return 0;
}
