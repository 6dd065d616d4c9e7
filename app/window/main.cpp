// kestrune: the window. No settings; the program lives as long as the window. The command line
// has only --help and --version, which answer without a display.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "app/version.h"
#include "platform/file_output.h"
#include "platform/standard_streams.h"
#include "ui/app_identity.h"
#include "ui/main_window.h"

namespace {

constexpr const char* kUsage = "Usage: kestrune [--help | --version]\n";

constexpr const char* kHelp =
    "Usage: kestrune [--help | --version]\n"
    "Opens the Kestrune window, which encrypts text and files with a key text into\n"
    "dynamic blocks. The same blocks on the command line: kestrune-cli(1).\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n";

// Returns the exit status when the command line is answered without the window, or -1 when the
// window is to open. Runs before QApplication exists, so that no display is needed.
int answerCommandLine(int argc, char* argv[]) {
    if (argc == 1) {
        return -1;
    }
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    const bool version = std::strcmp(argv[1], "--version") == 0;
    if (argc > 2 || (!help && !version)) {
        std::fprintf(stderr, "kestrune: unexpected argument '%s'\n%s",
                     argv[help || version ? 2 : 1], kUsage);
        return 2;
    }
    if (help) {
        std::fputs(kHelp, stdout);
    } else {
        std::printf("kestrune %s\n", KESTRUNE_VERSION);
    }
    // A closed or full standard output is a failure, as for any tool.
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Started with a standard stream closed, the window would otherwise hand that number to a
    // file it writes, and Qt's warnings for standard error would go into the file.
    kestrune::ReserveStandardStreams();
    if (const int status = answerCommandLine(argc, argv); status >= 0) {
        return status;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune"));
    QApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
    // The icon of every window, and the desktop entry the desktop matches the window to (the
    // installed menu entry, which the software centres' entry names too).
    kestrune::applyApplicationIdentity();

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
