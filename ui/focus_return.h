#pragma once

// Gives the focus back to the main window whenever one of its dialogs closes (message boxes, the
// question before replacing a file, the file dialogs, the progress window). Window managers do
// not always do it, and a user who answered a question and starts typing would otherwise type
// into nothing.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kestrune {

class FocusReturn : public QObject {
    Q_OBJECT

public:
    // Watches the whole application for dialogs whose parent is window; owned by window.
    explicit FocusReturn(QWidget* window);
    ~FocusReturn() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

}  // namespace kestrune
