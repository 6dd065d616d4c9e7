#pragma once

// Lets files dragged from a file manager be dropped on a button. While a drag that carries local
// files is over the button, the button looks pressed, to say it takes them; a drop hands their
// paths to the callback. Any other drag (text, a web address) is left to the button's default
// behaviour, which is to refuse it.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QAbstractButton;
class QDropEvent;

namespace kestrune {

class FileDropTarget final : public QObject {
    Q_OBJECT

public:
    // Called with the dropped files' paths, in the order of the drag, once the drop itself has
    // finished: the file manager is not kept waiting while the command's dialogs are open.
    using Callback = std::function<void(const QStringList& paths)>;

    // Makes button accept drops and watches its drag events; the button owns the target.
    FileDropTarget(QAbstractButton* button, Callback onDrop);

    // The local paths a drag carries, or nothing when anything in it is not a local file. A name
    // that is not UTF-8 comes as FileNameFromBytes() gives it (ui/local_file_name.h).
    [[nodiscard]] static QStringList droppedPaths(const QDropEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QAbstractButton> m_button;
    Callback m_onDrop;
};

}  // namespace kestrune
