#include "ui/message_sink.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace kestrune {

MessageSink::~MessageSink() = default;

MessageBoxSink::MessageBoxSink(QWidget* window) : m_window(window) {}

void MessageBoxSink::showError(const QString& text) {
    const QString title = m_window ? m_window->window()->windowTitle() : QString();
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, m_window);
    // The window speaks Chinese whatever the desktop's language, and so does its message.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

}  // namespace kestrune
