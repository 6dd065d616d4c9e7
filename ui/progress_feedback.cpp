#include "ui/progress_feedback.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>

namespace kestrune {
namespace {

// QProgressDialog counts in int; files count in 64-bit bytes.
constexpr int kSteps = 1000;

}  // namespace

ProgressFeedback::~ProgressFeedback() = default;

ProgressDialogFeedback::ProgressDialogFeedback(QWidget* window) : m_window(window) {}

ProgressDialogFeedback::~ProgressDialogFeedback() = default;

void ProgressDialogFeedback::begin(const QString& label, std::uint64_t totalBytes) {
    m_totalBytes = totalBytes;
    m_dialog =
        std::make_unique<QProgressDialog>(label, QStringLiteral("取消"), 0, kSteps, m_window);
    m_dialog->setWindowTitle(m_window ? m_window->window()->windowTitle() : QString());
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(500);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);  // starts the half-second clock
}

bool ProgressDialogFeedback::advance(std::uint64_t doneBytes) {
    if (!m_dialog) {
        return true;
    }
    const auto step =
        m_totalBytes == 0 ? kSteps : static_cast<int>(doneBytes * kSteps / m_totalBytes);
    m_dialog->setValue(step);
    // Until the dialog is up, clicks on the window wait: the window must not start a second
    // command inside this one. Once it is up, it is modal and takes the input itself.
    QCoreApplication::processEvents(m_dialog->isVisible() ? QEventLoop::AllEvents
                                                          : QEventLoop::ExcludeUserInputEvents);
    return !m_dialog->wasCanceled();
}

void ProgressDialogFeedback::setStage(const QString& label) {
    if (!m_dialog) {
        return;
    }
    m_dialog->setLabelText(label);
    // The flush that follows blocks; let the dialog show the new text first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressDialogFeedback::end() {
    m_dialog.reset();
}

QProgressDialog* ProgressDialogFeedback::dialog() const {
    return m_dialog.get();
}

}  // namespace kestrune
