/*
 * Gives MessageSink its behaviour for a sink without a user: every question answers No and notes
 * go nowhere. MessageBoxSink shows each message as a modal Qt box over the window and waits until
 * it is closed. The box takes its title from the top-level window of m_window, or has none once
 * that widget is gone, and its buttons are relabelled in Chinese.
 */
#include "ui/message_sink.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace kestrune {

MessageSink::~MessageSink() = default;

bool MessageSink::askYesNo(const QString&) {
    return false;
}

void MessageSink::showNote(const QString&) {}

MessageBoxSink::MessageBoxSink(QWidget* window) : m_window(window) {}

void MessageBoxSink::showError(const QString& text) {
    const QString title = m_window ? m_window->window()->windowTitle() : QString();
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, m_window);
    // The window speaks Chinese whatever the desktop's language, and so does its message.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

void MessageBoxSink::showNote(const QString& text) {
    const QString title = m_window ? m_window->window()->windowTitle() : QString();
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, m_window);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.exec();
}

bool MessageBoxSink::askYesNo(const QString& question) {
    const QString title = m_window ? m_window->window()->windowTitle() : QString();
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                    m_window);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    // No is both the default and the escape button, so Enter and Esc both answer No; only choosing
    // Yes returns true.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace kestrune
