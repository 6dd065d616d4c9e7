#pragma once

// Keeps the window alive and shows how far a long file command has got. The commands run on the
// UI thread and call advance() between chunks; that is where events are handled and where the
// user's Cancel is noticed.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

class QProgressDialog;

namespace kestrune {

class ProgressFeedback {
public:
    virtual ~ProgressFeedback();

    // Before the first chunk: what is being done, and how many bytes there are in all.
    virtual void begin(const QString& label, std::uint64_t totalBytes) = 0;
    // After each chunk, with the bytes done so far. Returns false once the user asked to stop.
    virtual bool advance(std::uint64_t doneBytes) = 0;
    // A new description for a last step that cannot report progress (the flush to disk).
    virtual void setStage(const QString& label) = 0;
    // After the last chunk, or when the command stops early for any reason.
    virtual void end() = 0;
};

// A progress dialog with a Cancel button, modal to the window, that appears only when the work
// has taken about half a second and is not nearly done.
class ProgressDialogFeedback final : public ProgressFeedback {
public:
    explicit ProgressDialogFeedback(QWidget* window);
    ~ProgressDialogFeedback() override;

    void begin(const QString& label, std::uint64_t totalBytes) override;
    bool advance(std::uint64_t doneBytes) override;
    void setStage(const QString& label) override;
    void end() override;

    // The dialog of the running command, or null between commands.
    [[nodiscard]] QProgressDialog* dialog() const;

private:
    QPointer<QWidget> m_window;
    std::unique_ptr<QProgressDialog> m_dialog;
    std::uint64_t m_totalBytes = 0;
};

}  // namespace kestrune
