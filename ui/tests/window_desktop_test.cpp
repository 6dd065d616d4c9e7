// How the window meets the desktop: its icon and desktop file name, a screen too small for it,
// and the focus after its dialogs.

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "ui/app_identity.h"
#include "ui/file_dialog_service.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"
#include "ui/window_fit.h"

using kestrune::MainWindow;
using kestrune::WindowFit;

namespace {

// The object names of all thirteen controls, each checked for placement after a fit.
const QStringList kControls = {
    QStringLiteral("待加密内容"), QStringLiteral("标签4"),      QStringLiteral("标签1"),
    QStringLiteral("加密key"),    QStringLiteral("加密后内容"), QStringLiteral("标签3"),
    QStringLiteral("解密后内容"), QStringLiteral("标签2"),      QStringLiteral("解密key"),
    QStringLiteral("标签5"),      QStringLiteral("文件_加密"),  QStringLiteral("动态加密解密"),
    QStringLiteral("文件_解密"),
};

// Whether a point of the page shows inside the scroll area's viewport.
bool pointShows(const QScrollArea& area, QPoint onPage) {
    // mapTo takes the scroll offset into account, so the point shows only when it lands inside the
    // viewport's rectangle.
    const QPoint inViewport = area.widget()->mapTo(area.viewport(), onPage);
    return area.viewport()->rect().contains(inViewport);
}

}  // namespace

class WindowDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void iconAndDesktopFileName();
    void fitWindow_data();
    void fitWindow();
    void smallScreenKeepsEveryControlReachable_data();
    void smallScreenKeepsEveryControlReachable();
    void bigEnoughScreenKeepsTheExactWindow();
    void focusReturnsAfterDialogs_data();
    void focusReturnsAfterDialogs();
};

// Sets the desktop file name that desktop environments use to match the window to its desktop
// entry. The window must have an icon either way; a theme icon of the same name replaces the
// shipped pictures, so the size checks are skipped then.
void WindowDesktopTest::iconAndDesktopFileName() {
    kestrune::applyApplicationIdentity();
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("io.github.kestrune.kestrune"));

    MainWindow window;
    const QIcon icon = window.windowIcon();
    QVERIFY(!icon.isNull());
    if (QIcon::hasThemeIcon(QStringLiteral("kestrune"))) {
        QSKIP("the icon theme here has a kestrune icon, so the built-in one is not used");
    }
    // The built-in icon: the package's own pictures, one per size.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                 qPrintable(QString::number(size)));
        // KESTRUNE_ICON_DIR comes from the build and names the folder of shipped pictures, one
        // subfolder per size.
        const QImage shipped(QStringLiteral(KESTRUNE_ICON_DIR "/%1x%1/kestrune.png").arg(size));
        QVERIFY(!shipped.isNull());
        // Compared premultiplied: a pixmap keeps its pixels that way.
        QCOMPARE(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 shipped.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

// room is the screen's free area and clientSize the expected client area. With a 4/32/4/4 frame
// the window takes 8 pixels more across and 36 more down. Example for "one pixel too short":
// 565x596 leaves 557x560. The height 561 > 560 needs a vertical bar, and 557+15 > 557 then needs a
// horizontal one, so the need is 572x576, bounded to 557x560.
void WindowDesktopTest::fitWindow_data() {
    QTest::addColumn<QSize>("room");
    QTest::addColumn<QSize>("clientSize");
    QTest::addColumn<bool>("scrolls");

    // The window's content, a frame of 4/32/4/4 and 15-pixel scroll bars throughout.
    QTest::newRow("1366x768 at 100 %") << QSize(1366, 728) << QSize(557, 561) << false;
    QTest::newRow("exactly big enough") << QSize(565, 597) << QSize(557, 561) << false;
    // The vertical scroll bar then needs 15 more pixels across, which brings a horizontal one.
    QTest::newRow("one pixel too short") << QSize(565, 596) << QSize(557, 560) << true;
    QTest::newRow("1366x768 at 150 %") << QSize(910, 512) << QSize(572, 476) << true;
    QTest::newRow("too short, and then too narrow for the scroll bar")
        << QSize(570, 400) << QSize(562, 364) << true;
    QTest::newRow("too narrow only") << QSize(400, 700) << QSize(392, 576) << true;
    QTest::newRow("tiny") << QSize(200, 150) << QSize(192, 114) << true;
}

void WindowDesktopTest::fitWindow() {
    QFETCH(QSize, room);
    QFETCH(QSize, clientSize);
    QFETCH(bool, scrolls);
    // 557x561 is the content size all the rows above are worked out for.
    const WindowFit fit = kestrune::fitWindow(QSize(557, 561), room, QMargins(4, 32, 4, 4), 15);
    QCOMPARE(fit.clientSize, clientSize);
    QCOMPARE(fit.scrolls, scrolls);
}

// Free areas that cannot hold the exact window; two of them start away from the origin, so
// placement inside the area is checked too.
void WindowDesktopTest::smallScreenKeepsEveryControlReachable_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("1366x768 at 150 %, panel at the top") << QRect(0, 27, 910, 485);
    QTest::newRow("800x480 netbook") << QRect(0, 0, 800, 480);
    QTest::newRow("narrow and short") << QRect(100, 50, 420, 360);
}

// Fits the window to the free area, then checks it: 8 and 36 are the frame's extra width and
// height. The scroll area fills the whole client area, and each control stays on the scrolled
// page.
void WindowDesktopTest::smallScreenKeepsEveryControlReachable() {
    QFETCH(QRect, available);
    MainWindow window;
    window.fitToScreen(available);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The window with its frame fits the free area, starting inside it.
    QVERIFY(window.width() + 8 <= available.width());
    QVERIFY(window.height() + 36 <= available.height());
    QVERIFY(available.contains(window.pos()));
    auto* area = window.findChild<QScrollArea*>();
    QVERIFY(area != nullptr);
    QCOMPARE(area->geometry(), window.rect());

    // Each control keeps its place on the page.
    for (const QString& name : kControls) {
        auto* control = window.findChild<QWidget*>(name);
        QVERIFY2(control != nullptr, qPrintable(name));
        QCOMPARE(control->parentWidget(), area->widget());
        QVERIFY(control->isVisible());
        // Scrolling brings each corner of it into view.
        const QRect onPage = control->geometry();
        for (const QPoint corner :
             {onPage.topLeft(), onPage.topRight(), onPage.bottomLeft(), onPage.bottomRight()}) {
            // A 1x1 region at the corner, so scrolling must bring that very point into view.
            area->ensureVisible(corner.x(), corner.y(), 1, 1);
            QVERIFY2(pointShows(*area, corner), qPrintable(name));
        }
    }

    // From the keyboard too: Tab from the top box to the last button scrolls it into view.
    area->verticalScrollBar()->setValue(0);
    area->horizontalScrollBar()->setValue(0);
    auto* top = window.findChild<QWidget*>(QStringLiteral("待加密内容"));
    auto* last = window.findChild<QWidget*>(QStringLiteral("文件_解密"));
    QVERIFY(QTest::qWaitForWindowActive(&window));
    top->setFocus(Qt::TabFocusReason);
    // At most ten presses, so a tab order that never reaches the last button fails the check below
    // instead of looping.
    for (int i = 0; i < 10 && !last->hasFocus(); ++i) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    }
    QVERIFY(last->hasFocus());
    const QRect lastOnPage = last->geometry();
    QVERIFY(pointShows(*area, lastOnPage.topLeft()) && pointShows(*area, lastOnPage.bottomRight()));
    // And Enter on it still presses it: the window's keys work through the scroll area.
    auto* roundTrip = window.findChild<QPushButton*>(QStringLiteral("动态加密解密"));
    // The decrypted box is empty until a round trip runs, so its being filled shows that Return
    // pressed the button.
    roundTrip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    QVERIFY(
        !window.findChild<QPlainTextEdit*>(QStringLiteral("解密后内容"))->document()->isEmpty());
}

// A too-small fit comes between two fits that hold the window, so the second check shows the exact
// window comes back. 597 is the least height that holds the content plus frame, from the fitWindow
// rows; the 600x400 area is below it and is only applied. The exact window has a fixed size, no
// scroll area, controls parented directly to it and the last button at its fixed place.
void WindowDesktopTest::bigEnoughScreenKeepsTheExactWindow() {
    MainWindow window;
    // Too small first, then a screen that holds it: back to the exact window.
    for (const QRect& available :
         {QRect(0, 0, 1366, 728), QRect(0, 0, 600, 400), QRect(0, 0, 1920, 1050)}) {
        window.fitToScreen(available);
        if (available.height() < 597) continue;
        QCOMPARE(window.size(), QSize(MainWindow::kClientWidth, MainWindow::kClientHeight));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(window.findChild<QScrollArea*>() == nullptr);
        for (const QString& name : kControls) {
            QCOMPARE(window.findChild<QWidget*>(name)->parentWidget(), &window);
        }
        QCOMPARE(window.findChild<QWidget*>(QStringLiteral("文件_解密"))->geometry(),
                 QRect(430, 528, 72, 24));
    }
}

void WindowDesktopTest::focusReturnsAfterDialogs_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("message") << QStringLiteral("message");
    QTest::newRow("file dialog") << QStringLiteral("file");
}

// A modal dialog blocks until it is closed, so a timer polls every 20 ms for a modal widget other
// than the window and closes it: OK on a message box, reject on a file dialog. After the dialog,
// the window must be active again with the focus back on the key box.
void WindowDesktopTest::focusReturnsAfterDialogs() {
    QFETCH(QString, dialog);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* key = window.findChild<QWidget*>(QStringLiteral("解密key"));
    key->setFocus(Qt::TabFocusReason);

    bool seen = false;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == &window) return;
        seen = true;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) files->reject();
        answer.stop();
    });
    answer.start();
    if (dialog == QStringLiteral("message")) {
        kestrune::MessageBoxSink(&window).showError(QStringLiteral("无法读取文件"));
    } else {
        kestrune::QtFileDialogService files(&window);
        // A rejected dialog gives no path, so show must report false.
        QVERIFY(!files.show(kestrune::FileDialogService::Mode::Open));
    }
    QVERIFY(seen);
    // Activation comes back through the event loop, so the check waits for it.
    QTRY_VERIFY(window.isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), key);
}

QTEST_MAIN(WindowDesktopTest)
#include "window_desktop_test.moc"
