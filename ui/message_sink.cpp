#include "ui/message_sink.h"

#include <QMessageBox>

namespace kestrune {

MessageSink::~MessageSink() = default;

MessageBoxSink::MessageBoxSink(QWidget* window) : m_window(window) {}

void MessageBoxSink::showError(const QString& text) {
    const QString title = m_window ? m_window->window()->windowTitle() : QString();
    QMessageBox::warning(m_window, title, text);
}

}  // namespace kestrune
