// Runs one file command without a user, for timing and memory measurements: the dialogs answer
// with the paths on the command line, messages go to stderr, and the progress dialog is the
// window's own. Built as build/bench/file_command_driver.
//
//   QT_QPA_PLATFORM=offscreen file_command_driver encrypt|decrypt INPUT OUTPUT [KEY]

#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "command/system_seed.h"
#include "text/text_codec.h"
#include "ui/file_commands.h"
#include "ui/file_dialog_service.h"
#include "ui/message_sink.h"
#include "ui/progress_feedback.h"

namespace {

class FixedDialogs final : public kestrune::FileDialogService {
public:
    FixedDialogs(QString input, QString output)
        : m_input(std::move(input)), m_output(std::move(output)) {}

protected:
    QString ask(Mode mode, const QString&) override {
        return mode == Mode::Open ? m_input : m_output;
    }

private:
    QString m_input;
    QString m_output;
};

class StandardError final : public kestrune::MessageSink {
public:
    void showError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 ||
        (args[1] != QLatin1String("encrypt") && args[1] != QLatin1String("decrypt"))) {
        std::fprintf(stderr, "usage: %s encrypt|decrypt INPUT OUTPUT [KEY]\n", argv[0]);
        return 2;
    }
    QWidget window;
    FixedDialogs dialogs(args[2], args[3]);
    StandardError messages;
    kestrune::ProgressDialogFeedback progress(&window);
    const std::string key = kestrune::KeyTextFromUtf8(args.value(4).toStdString());
    const kestrune::FileCommandContext context{dialogs, messages, progress};
    const auto result =
        args[1] == QLatin1String("encrypt")
            ? kestrune::EncryptFileCommand(context, key, [] { return kestrune::NextSystemSeed(); })
            : kestrune::DecryptFileCommand(context, key);
    return result == kestrune::FileCommandResult::Written ? 0 : 1;
}
