#include "ui/file_drop_target.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <utility>

#include "ui/local_file_name.h"

namespace kestrune {
namespace {

// Takes the drop as a copy. A file manager that is told the files were moved may delete them;
// the command only reads them. A drag that offers neither copy nor link is refused.
bool acceptAsCopy(QDropEvent& event) {
    if (event.possibleActions() & Qt::CopyAction) {
        event.setDropAction(Qt::CopyAction);
    } else if (event.possibleActions() & Qt::LinkAction) {
        event.setDropAction(Qt::LinkAction);
    } else {
        return false;
    }
    event.accept();
    return true;
}

}  // namespace

FileDropTarget::FileDropTarget(QAbstractButton* button, Callback onDrop)
    : QObject(button), m_button(button), m_onDrop(std::move(onDrop)) {
    button->setAcceptDrops(true);
    button->installEventFilter(this);
}

QStringList FileDropTarget::droppedPaths(const QDropEvent& event) {
    const QMimeData* data = event.mimeData();
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    // From the list's own bytes: QUrl would turn a name that is not UTF-8 into U+FFFD.
    const QByteArray uriList = data->data(QStringLiteral("text/uri-list"));
    if (!uriList.isEmpty()) {
        return LocalFilesOfUriList(uriList);
    }
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty()) {
            return {};
        }
        paths << url.toLocalFile();
    }
    return paths;
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_button) {
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto& drag = static_cast<QDragMoveEvent&>(*event);
            const bool taken = !droppedPaths(drag).isEmpty() && acceptAsCopy(drag);
            m_button->setDown(taken);
            return taken;
        }
        case QEvent::DragLeave:
            m_button->setDown(false);
            return false;
        case QEvent::Drop: {
            auto& drop = static_cast<QDropEvent&>(*event);
            m_button->setDown(false);
            const QStringList paths = droppedPaths(drop);
            if (paths.isEmpty() || !acceptAsCopy(drop)) {
                return false;
            }
            QMetaObject::invokeMethod(
                this, [this, paths] { m_onDrop(paths); }, Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kestrune
