#include "ui/progress_feedback.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QStringList>
#include <utility>

#include "ui/progress_text.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// QProgressDialog counts in int; files count in 64-bit bytes.
constexpr int kSteps = 1000;

// How often the figures change: often enough to look alive, seldom enough to be read.
constexpr auto kTextInterval = 250ms;

}  // namespace

ProgressFeedback::~ProgressFeedback() = default;

void ProgressFeedback::beginFile(int, int, const QString&) {}

ProgressDialogFeedback::ProgressDialogFeedback(QWidget* window, ProgressClock clock)
    : m_window(window), m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] { return std::chrono::steady_clock::now(); };
    }
}

ProgressDialogFeedback::~ProgressDialogFeedback() = default;

void ProgressDialogFeedback::begin(const QString& label, std::uint64_t totalBytes) {
    m_label = label;
    m_fileOfRun.clear();
    m_totalBytes = totalBytes;
    m_doneBytes = 0;
    m_textShownAt = m_clock();
    m_rate.start(m_textShownAt);
    m_dialog =
        std::make_unique<QProgressDialog>(QString(), QStringLiteral("取消"), 0, kSteps, m_window);
    m_dialog->setWindowTitle(m_window ? m_window->window()->windowTitle() : QString());
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(500);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    showText();
    m_dialog->setValue(0);  // starts the half-second clock
}

void ProgressDialogFeedback::beginFile(int number, int count, const QString& label) {
    if (!m_dialog) {
        return;
    }
    m_label = label;
    m_fileOfRun = fileOfRunText(number, count);
    showText();
}

bool ProgressDialogFeedback::advance(std::uint64_t doneBytes) {
    if (!m_dialog) {
        return true;
    }
    m_doneBytes = doneBytes;
    const auto now = m_clock();
    m_rate.sample(now, doneBytes);
    if (now - m_textShownAt >= kTextInterval) {
        m_textShownAt = now;
        showText();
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
    m_label = label;
    showText();
    // The flush that follows blocks; let the dialog show the new text first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressDialogFeedback::end() {
    m_dialog.reset();
}

QProgressDialog* ProgressDialogFeedback::dialog() const {
    return m_dialog.get();
}

void ProgressDialogFeedback::showText() {
    QStringList lines{m_label};
    if (!m_fileOfRun.isEmpty()) {
        lines << m_fileOfRun;
    }
    const std::uint64_t remaining = m_totalBytes > m_doneBytes ? m_totalBytes - m_doneBytes : 0;
    lines << progressFiguresText(m_doneBytes, m_totalBytes, m_rate.bytesPerSecond(),
                                 remaining > 0 ? m_rate.timeLeft(remaining) : std::nullopt);
    m_dialog->setLabelText(lines.join(QLatin1Char('\n')));
}

}  // namespace kestrune
