// kestrune: the window. No settings; the program lives as long as the window. The command line
// has --help and --version, which answer without a display, and the files to open: the file
// manager's "Open With" (Exec=kestrune %F) hands them over. Its words before the window opens
// come from kestrune-cli's catalogue, in the user's language.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cli/help_columns.h"
#include "app/cli/translation.h"
#include "app/version.h"
#include "platform/file_output.h"
#include "platform/standard_streams.h"
#include "ui/app_identity.h"
#include "ui/local_file_name.h"
#include "ui/main_window.h"

namespace {

using kestrune::cli::_;
using kestrune::cli::N_;

constexpr const char* kUsage = N_("Usage: kestrune [--help | --version] [FILE...]\n");

constexpr const char* kHelp =
    N_("Usage: kestrune [--help | --version] [FILE...]\n"
       "Opens the Kestrune window, which encrypts text and files with a key into\n"
       "blocks. The same blocks on the command line: kestrune-cli(1).\n"
       "This is concealment, not strong encryption: anyone who has a block can read\n"
       "it without the key with at most about a thousand tries.\n"
       "\n"
       "Files named on the command line go to the window's file commands: blocks to\n"
       "decryption, other files to encryption; for a mix, the window asks which.\n"
       "The window asks for the key first, then where the results go.\n"
       "\n"
       "  -h, --help     print this help and exit\n"
       "      --version  print the version and exit\n"
       "  --             the arguments after it are files, even when they begin with -\n");

struct CommandLine {
    int status = -1;    // the exit status when answered without the window; -1 to open it
    QStringList files;  // the files to open in it
};

// Runs before QApplication exists, so that --help, --version and usage errors need no display.
CommandLine readCommandLine(int argc, char* argv[]) {
    CommandLine line;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kestrune::cli::alignColumns(_(kHelp)).c_str(), stdout);
    } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kestrune %s\n", KESTRUNE_VERSION);
    } else {
        bool optionsEnded = false;
        for (int i = 1; i < argc; ++i) {
            const char* argument = argv[i];
            if (!optionsEnded && std::strcmp(argument, "--") == 0) {
                optionsEnded = true;
            } else if (!optionsEnded && argument[0] == '-') {
                // "-" too: the window has no standard input to read.
                const std::string message = kestrune::cli::format(
                    _("unexpected argument %1"), {kestrune::cli::quoted(argument)});
                std::fprintf(stderr, "kestrune: %s\n%s", message.c_str(), _(kUsage));
                line.status = 2;
                return line;
            } else {
                line.files.append(kestrune::FileNameFromBytes(argument));
            }
        }
        return line;
    }
    // A closed or full standard output is a failure, as for any tool.
    line.status = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    return line;
}

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Qt's warnings while it looks for a display are held back: when no platform plugin can start,
// Qt ends the program with a paragraph about reinstalling it; the user gets one line instead.
std::string g_heldWarnings;
QtMessageHandler g_qtHandler = nullptr;

void startupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "kestrune: %s\n",
                     _("cannot open the window: no display could be opened (kestrune-cli works "
                       "without one)"));
        std::_Exit(1);
    }
    g_heldWarnings += message.toStdString();
    g_heldWarnings += '\n';
}

}  // namespace

int main(int argc, char* argv[]) {
    // Started with a standard stream closed, the window would otherwise hand that number to a
    // file it writes, and Qt's warnings for standard error would go into the file.
    kestrune::ReserveStandardStreams();
    kestrune::cli::startTranslation();
    const CommandLine line = readCommandLine(argc, argv);
    if (line.status >= 0) {
        return line.status;
    }
    // Without a display Qt would abort; a platform chosen outright (offscreen, vnc) needs none.
    if (!environmentHas("DISPLAY") && !environmentHas("WAYLAND_DISPLAY") &&
        !environmentHas("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "kestrune: %s\n",
                     _("cannot open the window: no display (DISPLAY and WAYLAND_DISPLAY are "
                       "unset; kestrune-cli works without one)"));
        return 1;
    }

    g_qtHandler = qInstallMessageHandler(startupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    if (!g_heldWarnings.empty()) {
        std::fputs(g_heldWarnings.c_str(), stderr);
    }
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
    if (!line.files.isEmpty()) {
        // Once the window is up, so that the command's dialogs have it as their parent.
        QTimer::singleShot(0, &window, [&window, &line] { window.openFiles(line.files); });
    }
    window.exec();
    return 0;
}
