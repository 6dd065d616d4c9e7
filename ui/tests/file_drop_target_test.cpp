// Files dragged onto a button: the button shows it takes them, and a drop hands over their
// paths once the drop has finished; other drags are refused as before.

#include "ui/file_drop_target.h"

#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <memory>
#include <string>

#include "ui/local_file_name.h"

using kestrune::FileDropTarget;
using kestrune::FileNameFromBytes;

namespace {

// A drag of mimeData over the button, offering actions, the way the window system delivers it.
class Drag {
public:
    // Tests FileDropTarget on a button by building drag events by hand and sending them straight
    // to the button with Drag. Enter, move and drop must be accepted only for local files offered
    // with a copy or link action, and the button must look pressed while a drag it takes is over
    // it. The paths reach the callback only after the drop has returned, and the drag never counts
    // as a click. uriListsByTheirBytes checks LocalFilesOfUriList on raw text/uri-list bytes and
    // compares each name's native bytes from LocalPath.
    Drag(QPushButton& button, const QMimeData& data, Qt::DropActions actions)
        : m_button(button), m_data(data), m_actions(actions) {}

    bool enter() {
        QDragEnterEvent event(QPoint(5, 5), m_actions, &m_data, Qt::LeftButton, Qt::NoModifier);
        return deliver(event);
    }
    bool move() {
        QDragMoveEvent event(QPoint(6, 6), m_actions, &m_data, Qt::LeftButton, Qt::NoModifier);
        return deliver(event);
    }
    bool drop() {
        QDropEvent event(QPointF(6, 6), m_actions, &m_data, Qt::LeftButton, Qt::NoModifier);
        const bool accepted = deliver(event);
        // Read after delivery, so it holds the action the target chose, or IgnoreAction if it set
        // none.
        m_dropAction = event.dropAction();
        return accepted;
    }
    void leave() {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&m_button, &event);
    }
    [[nodiscard]] Qt::DropAction dropAction() const { return m_dropAction; }

private:
    // Ignored first so the result reflects only what the button's handlers accepted; sendEvent
    // delivers at once.
    bool deliver(QDropEvent& event) {
        event.ignore();
        QCoreApplication::sendEvent(&m_button, &event);
        return event.isAccepted();
    }
    QPushButton& m_button;
    const QMimeData& m_data;
    Qt::DropActions m_actions;
    // Stays IgnoreAction until drop() runs.
    Qt::DropAction m_dropAction = Qt::IgnoreAction;
};

// Returns a heap QMimeData the caller must delete; leavingLooksUnpressedAgain holds it in a
// unique_ptr.
QMimeData* filesData(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

}  // namespace

class FileDropTargetTest : public QObject {
    Q_OBJECT

private slots:
    void drags_data();
    void drags();
    void leavingLooksUnpressedAgain();
    void uriListsByTheirBytes_data();
    void uriListsByTheirBytes();
};

void FileDropTargetTest::drags_data() {
    QTest::addColumn<QStringList>("urls");  // empty: a plain text drag
    QTest::addColumn<int>("actions");
    QTest::addColumn<QStringList>("handedOver");  // empty: refused
    QTest::addColumn<int>("dropAction");

    // The usual offer from a file manager; a taken drop must choose copy from it.
    const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
    QTest::newRow("one file") << QStringList{QStringLiteral("file:///home/u/报告.pdf")}
                              << copyOrMove << QStringList{QStringLiteral("/home/u/报告.pdf")}
                              << int(Qt::CopyAction);
    QTest::newRow("several files, in order")
        << QStringList{QStringLiteral("file:///tmp/b"), QStringLiteral("file:///tmp/a"),
                       QStringLiteral("file:///tmp/dir%20x/c")}
        << copyOrMove
        << QStringList{QStringLiteral("/tmp/b"), QStringLiteral("/tmp/a"),
                       QStringLiteral("/tmp/dir x/c")}
        << int(Qt::CopyAction);
    // Names that are not UTF-8 (Latin-1, GBK) reach the command as bytes, not as U+FFFD.
    QTest::newRow("names that are not UTF-8")
        << QStringList{QStringLiteral("file:///tmp/caf%E9.bin"),
                       QStringLiteral("file:///tmp/%D6%D0%CE%C4.kes")}
        << copyOrMove
        << QStringList{FileNameFromBytes("/tmp/caf\xE9.bin"),
                       FileNameFromBytes("/tmp/\xD6\xD0\xCE\xC4.kes")}
        << int(Qt::CopyAction);
    // A drag offering only a link is still taken, and the drop action is LinkAction.
    QTest::newRow("link only") << QStringList{QStringLiteral("file:///tmp/a")}
                               << int(Qt::LinkAction) << QStringList{QStringLiteral("/tmp/a")}
                               << int(Qt::LinkAction);
    // Taking a move would tell the file manager it may delete the files.
    QTest::newRow("move only") << QStringList{QStringLiteral("file:///tmp/a")}
                               << int(Qt::MoveAction) << QStringList{} << int(Qt::IgnoreAction);
    // A plain text drag without URLs is refused.
    QTest::newRow("text") << QStringList{} << copyOrMove << QStringList{} << int(Qt::IgnoreAction);
    QTest::newRow("web address") << QStringList{QStringLiteral("https://example.org/a.kes")}
                                 << copyOrMove << QStringList{} << int(Qt::IgnoreAction);
    // One non-file URL makes the whole drag refused, not just that entry.
    QTest::newRow("a file and a web address")
        << QStringList{QStringLiteral("file:///tmp/a"), QStringLiteral("https://example.org/b")}
        << copyOrMove << QStringList{} << int(Qt::IgnoreAction);
}

void FileDropTargetTest::drags() {
    QFETCH(QStringList, urls);
    QFETCH(int, actions);
    QFETCH(QStringList, handedOver);
    QFETCH(int, dropAction);

    QPushButton button(QStringLiteral("文件加密"));
    QList<QStringList> calls;
    // The test keeps no pointer to the target; calls collects each handed-over path list.
    new FileDropTarget(&button, [&](const QStringList& paths) { calls << paths; });
    QVERIFY(button.acceptDrops());
    int clicks = 0;
    // Counts clicked signals to show the pressed look never becomes a click.
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });

    QMimeData data;
    if (urls.isEmpty()) {
        data.setText(QStringLiteral("some text"));
    } else {
        QList<QUrl> list;
        for (const QString& url : urls) list << QUrl(url);
        data.setUrls(list);
    }
    Drag drag(button, data, Qt::DropActions(actions));
    // Rows with paths to hand over expect every step to be accepted; the others expect every step
    // to be refused.
    const bool takes = !handedOver.isEmpty();

    QCOMPARE(drag.enter(), takes);
    QCOMPARE(button.isDown(), takes);
    QCOMPARE(drag.move(), takes);
    QCOMPARE(button.isDown(), takes);
    QCOMPARE(drag.drop(), takes);
    // After a drop, taken or not, the button no longer looks pressed.
    QCOMPARE(button.isDown(), false);
    if (takes) {
        QCOMPARE(int(drag.dropAction()), dropAction);
    }
    // Not during the drop: the callback opens dialogs, and the file manager waits for the drop.
    QVERIFY(calls.isEmpty());
    if (takes) {
        // Waits while processing events until the queued callback has run once with the paths in
        // drag order.
        QTRY_COMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), handedOver);
    } else {
        // Gives any wrongly queued callback a chance to run before checking that none came.
        QCoreApplication::processEvents();
        QVERIFY(calls.isEmpty());
    }
    // Pressed look or not, the drag never clicks the button.
    QCOMPARE(clicks, 0);
}

// Leaving a drag that was taken must clear the pressed look, and no callback may follow.
void FileDropTargetTest::leavingLooksUnpressedAgain() {
    QPushButton button;
    int calls = 0;
    new FileDropTarget(&button, [&](const QStringList&) { ++calls; });
    std::unique_ptr<QMimeData> data(filesData({QStringLiteral("/tmp/a")}));
    Drag drag(button, *data, Qt::CopyAction);
    QVERIFY(drag.enter());
    QVERIFY(button.isDown());
    drag.leave();
    QVERIFY(!button.isDown());
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
}

// The text/uri-list of a drop, read from its bytes, gives names whose bytes are the files' own.
void FileDropTargetTest::uriListsByTheirBytes_data() {
    QTest::addColumn<QByteArray>("uriList");
    // Names are raw bytes; an empty list means the whole uri-list is refused.
    QTest::addColumn<QList<QByteArray>>("names");  // empty: refused

    QTest::newRow("UTF-8") << QByteArray("file:///home/u/%E6%8A%A5%E5%91%8A.pdf\r\n")
                           << QList<QByteArray>{"/home/u/\xE6\x8A\xA5\xE5\x91\x8A.pdf"};
    QTest::newRow("Latin-1 and GBK, comments and localhost")
        << QByteArray(
               "# dragged from a zip archive\r\nfile:///tmp/caf%E9.bin\r\n"
               "file://localhost/tmp/%D6%D0%CE%C4.kes\r\n")
        << QList<QByteArray>{"/tmp/caf\xE9.bin", "/tmp/\xD6\xD0\xCE\xC4.kes"};
    // Percent escapes become bytes even where those bytes are not valid UTF-8.
    QTest::newRow("bytes that look like an escape")
        << QByteArray("file:///tmp/%ED%B3%A9\n") << QList<QByteArray>{"/tmp/\xED\xB3\xA9"};
    // A host other than localhost is refused.
    QTest::newRow("another host") << QByteArray("file://elsewhere.example/tmp/a\r\n")
                                  << QList<QByteArray>{};
    // An escape that yields a NUL byte makes the list refused.
    QTest::newRow("a NUL in a name") << QByteArray("file:///tmp/a%00b\r\n") << QList<QByteArray>{};
    QTest::newRow("a web address among files")
        << QByteArray("file:///tmp/a\r\nhttps://example.org/b\r\n") << QList<QByteArray>{};
}

void FileDropTargetTest::uriListsByTheirBytes() {
    QFETCH(QByteArray, uriList);
    QFETCH(QList<QByteArray>, names);

    // Parses the raw bytes directly, not through QMimeData.
    const QStringList found = kestrune::LocalFilesOfUriList(uriList);
    QCOMPARE(found.size(), names.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        // The native name from LocalPath gives the bytes the file system would see, which are
        // compared with the expected bytes.
        const std::string bytes = kestrune::LocalPath(found[i]).native();
        QCOMPARE(QByteArray::fromStdString(bytes), names[i]);
    }
}

QTEST_MAIN(FileDropTargetTest)
#include "file_drop_target_test.moc"
