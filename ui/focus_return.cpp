/*
 * Watches Hide events across the whole application and, when a top-level dialog whose parent lies
 * in the watched window hides, queues a reactivation of that window for the next turn of the event
 * loop; the filter only observes, so every event still reaches its target.
 */
#include "ui/focus_return.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>

namespace kestrune {

FocusReturn::FocusReturn(QWidget* window) : QObject(window), m_window(window) {
    qApp->installEventFilter(this);
}

FocusReturn::~FocusReturn() {
    qApp->removeEventFilter(this);
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Hide || !m_window || watched == m_window) {
        return false;
    }
    const auto* dialog = qobject_cast<const QDialog*>(watched);
    if (dialog == nullptr || !dialog->isWindow() || dialog->parentWidget() == nullptr ||
        dialog->parentWidget()->window() != m_window) {
        return false;
    }
    // After the dialog has gone, and only when no other dialog of the window took its place.
    QTimer::singleShot(0, m_window, [window = m_window] {
        // Checked only once the event loop runs again, so a dialog opened straight after this one
        // is already the active modal widget and keeps the focus.
        QWidget* modal = QApplication::activeModalWidget();
        if (window && window->isVisible() && (modal == nullptr || modal == window)) {
            window->activateWindow();
        }
    });
    return false;
}

}  // namespace kestrune
