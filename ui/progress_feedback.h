#pragma once

// Keeps the window alive and shows how far a long file command has got. The commands run on the
// UI thread and call advance() between chunks; that is where events are handled and where the
// user's Cancel is noticed.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "command/transfer_rate.h"

class QProgressDialog;

namespace kestrune {

class ProgressFeedback {
public:
    virtual ~ProgressFeedback();

    // Before the first chunk: what is being done, and how many bytes there are in all (for a
    // run of several files, in all of them).
    virtual void begin(const QString& label, std::uint64_t totalBytes) = 0;
    // In a run of several files, before each file's first chunk: the file's number (from 1), how
    // many files the run has, and what is being done to it. advance() keeps counting the run's
    // bytes across files.
    virtual void beginFile(int number, int count, const QString& label);
    // After each chunk, with the bytes done so far. Returns false once the user asked to stop.
    virtual bool advance(std::uint64_t doneBytes) = 0;
    // A new description for a last step that cannot report progress (the flush to disk).
    virtual void setStage(const QString& label) = 0;
    // After the last chunk, or when the command stops early for any reason.
    virtual void end() = 0;
};

// Where the progress dialog reads the time for its estimates; tests set it.
using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

// A progress dialog with a Cancel button, modal to the window, that appears only when the work
// has taken about half a second and is not nearly done. Under the description it shows which
// file of a run is being worked on, the bytes done of all, and, once they can be estimated, the
// rate and the time left: "已完成 1.2 GB / 3.4 GB，每秒 850 MB，还需约 3 秒". The figures change
// a few times a second, not with every chunk, so that they can be read.
class ProgressDialogFeedback final : public ProgressFeedback {
public:
    // clock defaults to std::chrono::steady_clock.
    explicit ProgressDialogFeedback(QWidget* window, ProgressClock clock = {});
    ~ProgressDialogFeedback() override;

    void begin(const QString& label, std::uint64_t totalBytes) override;
    void beginFile(int number, int count, const QString& label) override;
    bool advance(std::uint64_t doneBytes) override;
    void setStage(const QString& label) override;
    void end() override;

    // The dialog of the running command, or null between commands.
    [[nodiscard]] QProgressDialog* dialog() const;

private:
    void showText();

    QPointer<QWidget> m_window;
    ProgressClock m_clock;
    std::unique_ptr<QProgressDialog> m_dialog;
    TransferRate m_rate;
    QString m_label;
    QString m_fileOfRun;
    std::uint64_t m_totalBytes = 0;
    std::uint64_t m_doneBytes = 0;
    std::chrono::steady_clock::time_point m_textShownAt;
};

}  // namespace kestrune
