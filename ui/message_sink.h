#pragma once

// Where the commands tell the user that something went wrong, and ask before doing something
// the user may not want. The window shows message boxes; tests collect the texts.

#include <QPointer>
#include <QString>
#include <QWidget>

namespace kestrune {

class MessageSink {
public:
    virtual ~MessageSink();

    // One complete message, already in the window's language, naming the file and the reason.
    virtual void showError(const QString& text) = 0;
    // A question to answer with Yes or No, No being the default. True for Yes. Without a user to
    // ask, the answer is No.
    virtual bool askYesNo(const QString& question);
    // Something the user should know about a result that was written (where it went, that it
    // looks wrong). Without a user, nobody is told.
    virtual void showNote(const QString& text);
};

// A modal warning box over the window, titled with the window's title; questions in a modal
// question box whose No button has the focus, so that Enter does not answer Yes; notes in a modal
// information box.
class MessageBoxSink final : public MessageSink {
public:
    explicit MessageBoxSink(QWidget* window);

    void showError(const QString& text) override;
    bool askYesNo(const QString& question) override;
    void showNote(const QString& text) override;

private:
    QPointer<QWidget> m_window;
};

}  // namespace kestrune
