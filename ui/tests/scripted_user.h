#pragma once

// What the window's file commands talk to besides the files, scripted: dialogs that answer from
// a list, a user who answers questions from a list, a progress display that records and may
// cancel.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "ui/file_dialog_service.h"
#include "ui/message_sink.h"
#include "ui/progress_feedback.h"

namespace kestrune::testing {

// Answers each dialog with the next scripted text: a path, several paths joined by '|' for the
// open dialog, or an empty text to cancel. Records which dialogs came.
class ScriptedDialogs final : public FileDialogService {
public:
    QStringList answers;
    QStringList events;
    QStringList starts;  // where each dialog started

protected:
    QString ask(Mode mode, const QString& startPath) override {
        return next(mode == Mode::Open ? QStringLiteral("open") : QStringLiteral("save"),
                    startPath);
    }
    QStringList askMany(const QString& startPath) override {
        const QString answer = next(QStringLiteral("open"), startPath);
        return answer.isEmpty() ? QStringList() : answer.split(QLatin1Char('|'));
    }
    QString askFolder(const QString& startFolder) override {
        return next(QStringLiteral("folder"), startFolder);
    }

private:
    QString next(const QString& event, const QString& start) {
        events << event;
        starts << start;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

// Collects messages; answers questions from a script, No when it runs out (the default button).
class ScriptedUser final : public MessageSink {
public:
    QStringList errors;
    QStringList questions;
    QStringList notes;
    QList<bool> replies;

    void showError(const QString& text) override { errors << text; }
    void showNote(const QString& text) override { notes << text; }
    bool askYesNo(const QString& question) override {
        questions << question;
        return !replies.isEmpty() && replies.takeFirst();
    }
};

// Records the run's files and bytes; cancels at the cancelAt-th chunk of the run when set.
class ScriptedProgress final : public ProgressFeedback {
public:
    int cancelAt = 0;
    int chunks = 0;
    int begins = 0;
    std::uint64_t total = 0;
    std::uint64_t lastDone = 0;
    QList<int> files;
    bool open = false;

    void begin(const QString&, std::uint64_t totalBytes) override {
        ++begins;
        open = true;
        total = totalBytes;
    }
    void beginFile(int number, int count, const QString&) override {
        files << number;
        lastCount = count;
    }
    bool advance(std::uint64_t doneBytes) override {
        ++chunks;
        lastDone = doneBytes;
        return cancelAt == 0 || chunks < cancelAt;
    }
    void setStage(const QString&) override {}
    void end() override { open = false; }
    int lastCount = 0;
};

}  // namespace kestrune::testing
