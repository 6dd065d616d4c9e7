#pragma once

// Where the commands tell the user that something went wrong. The window shows a message box;
// tests collect the texts.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace kestrune {

class MessageSink {
public:
    virtual ~MessageSink();

    // One complete message, already in the window's language, naming the file and the reason.
    virtual void showError(const QString& text) = 0;
};

// A modal warning box over the window, titled with the window's title.
class MessageBoxSink final : public MessageSink {
public:
    explicit MessageBoxSink(QWidget* window);

    void showError(const QString& text) override;

private:
    QPointer<QWidget> m_window;
};

}  // namespace kestrune
