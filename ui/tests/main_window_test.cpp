// The window: every control where it belongs with its caption or initial content, the frame,
// and the keyboard.

#include "ui/main_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <string>

#include "cipher/dynamic_cipher.h"
#include "text/text_codec.h"
#include "ui/edit_box_text.h"
#include "ui/file_dialog_service.h"
#include "ui/sample_text.h"

using kestrune::MainWindow;

namespace {

// Converts the UTF-8 std::string used by the text helpers into a QString.
QString u8(const std::string& text) {
    return QString::fromStdString(text);
}

// The text a control shows: the caption of a label or button, the whole text of an edit box.
QString shownText(const QWidget* control) {
    // Edit boxes are read through editBoxText, so their text comes back in the same form the rows
    // expect, with CR LF line ends (the Enter row adds "\r\n").
    if (auto* box = qobject_cast<const QPlainTextEdit*>(control)) {
        return u8(kestrune::editBoxText(*box));
    }
    if (auto* box = qobject_cast<const QLineEdit*>(control)) {
        return u8(kestrune::editBoxText(*box));
    }
    if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<const QPushButton*>(control)) return button->text();
    // Any other kind of widget shows as empty text, so a row with the wrong kind fails on the text
    // as well as on the class.
    return {};
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void captionsFitTheirControls();
    void fileDialogObjectIsInvisible();
    void sampleTextIs30000BytesOfCrLfLines();
    void frame();
    void escapeClosesFromEveryControl_data();
    void escapeClosesFromEveryControl();
    void keys_data();
    void keys();
    void escapeEndsTheModalShow();
};

void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    const QString plainBox = QStringLiteral("QPlainTextEdit");
    const QString keyBox = QStringLiteral("QLineEdit");
    const QString label = QStringLiteral("QLabel");
    const QString button = QStringLiteral("QPushButton");
    // Both key boxes must start with the cipher's default key text.
    const QString defaultKey = u8(std::string(kestrune::DefaultKeyText));

    // Row names are the objectNames.
    QTest::newRow("待加密内容") << plainBox << QRect(1, 0, 552, 168) << u8(kestrune::sampleText());
    QTest::newRow("标签4") << label << QRect(444, 167, 103, 24) << QStringLiteral("↑待加密的内容↑");
    QTest::newRow("标签1") << label << QRect(6, 171, 46, 16) << QStringLiteral("加密key:");
    QTest::newRow("加密key") << keyBox << QRect(55, 170, 385, 18) << defaultKey;
    QTest::newRow("加密后内容") << plainBox << QRect(2, 192, 552, 96) << QString();
    QTest::newRow("标签3") << label << QRect(444, 292, 93, 23) << QStringLiteral("↑加密后的格式↑");
    QTest::newRow("解密后内容") << plainBox << QRect(1, 321, 552, 168) << QString();
    QTest::newRow("标签2") << label << QRect(6, 497, 46, 16) << QStringLiteral("解密key:");
    QTest::newRow("解密key") << keyBox << QRect(56, 497, 385, 18) << defaultKey;
    QTest::newRow("标签5") << label << QRect(444, 493, 95, 24) << QStringLiteral("↑解密后的内容↑");
    QTest::newRow("文件_加密") << button << QRect(68, 528, 72, 24) << QStringLiteral("文件加密");
    QTest::newRow("动态加密解密") << button << QRect(235, 528, 99, 24)
                                  << QStringLiteral("动态加密解密");
    QTest::newRow("文件_解密") << button << QRect(430, 528, 72, 24) << QStringLiteral("文件解密");
}

void MainWindowTest::controls() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    MainWindow window;
    window.show();
    // The control is looked up by the row's tag, so a tag that is not an objectName fails the null
    // check.
    const QString name = QString::fromUtf8(QTest::currentDataTag());
    const auto* control = window.findChild<QWidget*>(name);
    QVERIFY2(control != nullptr, qPrintable(name));
    // className must match exactly, so a subclass of the expected widget would fail here.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    // The control must be a direct child, so its geometry is in the window's own coordinates.
    QCOMPARE(control->parentWidget(), &window);
    QCOMPARE(control->geometry(), geometry);
    QVERIFY(control->isVisible());
    QCOMPARE(shownText(control), text);

    if (auto* box = qobject_cast<const QPlainTextEdit*>(control)) {
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(box->tabChangesFocus());
        QVERIFY(!box->isReadOnly());
    } else if (auto* keyBox = qobject_cast<const QLineEdit*>(control)) {
        QCOMPARE(keyBox->echoMode(), QLineEdit::Normal);
        QVERIFY(!keyBox->isReadOnly());
        // The limit must be well above QLineEdit's default of 32767, so long keys are not cut.
        QVERIFY(keyBox->maxLength() > 1'000'000);
    } else if (auto* label = qobject_cast<const QLabel*>(control)) {
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(label->frameShape(), QFrame::NoFrame);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    } else if (auto* button = qobject_cast<const QPushButton*>(control)) {
        // No button is default or auto-default, which is why Enter in a key box clicks nothing in
        // the keys rows.
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
    }
}

// The layout is in pixels; a caption wider or taller than its control would be cut off.
void MainWindowTest::captionsFitTheirControls() {
    MainWindow window;
    QList<QWidget*> captioned;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(child) || qobject_cast<QPushButton*>(child)) captioned << child;
    }
    // 8 is the five labels plus the three buttons listed in the controls table.
    QCOMPARE(captioned.size(), 8);
    for (const QWidget* control : captioned) {
        const QString text = shownText(control);
        // The font size is checked first because the metrics below depend on it.
        QCOMPARE(control->font().pixelSize(), MainWindow::kFontPixelSize);
        const QFontMetrics metrics = control->fontMetrics();
        // Width is taken from the caption's bounding box. Height is checked against the font's
        // line height, so a control tall enough for one full line passes.
        const QRect needed = metrics.boundingRect(text);
        QVERIFY2(needed.width() <= control->contentsRect().width() &&
                     metrics.height() <= control->contentsRect().height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3")
                                .arg(text)
                                .arg(needed.width())
                                .arg(metrics.height())));
    }
}

void MainWindowTest::fileDialogObjectIsInvisible() {
    MainWindow window;
    window.show();
    // The dialog service is a QObject owned by the window, not a widget, so the window stays the
    // only top-level widget.
    auto* dialog = window.findChild<kestrune::FileDialogService*>(QStringLiteral("通用对话框1"));
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->parent(), &window);
    QVERIFY(!dialog->isWidgetType());
    QVERIFY(dialog->fileName().isEmpty());
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
}

void MainWindowTest::sampleTextIs30000BytesOfCrLfLines() {
    const std::string text = kestrune::sampleText();
    // The 30000 is counted in the bytes TextToBytes produces, not in characters or in UTF-8 bytes.
    const std::vector<std::uint8_t> bytes = kestrune::TextToBytes(text);
    QCOMPARE(bytes.size(), std::size_t{30000});
    // Ends on a whole character and holds nothing the code page cannot carry.
    QCOMPARE(kestrune::BytesToText(bytes), text);

    const QString shown = u8(text);
    QVERIFY(!shown.contains(QChar::ReplacementCharacter));
    // Requires more than 100 CR LF pairs. The equal counts mean that every LF and every CR belongs
    // to such a pair.
    QVERIFY(shown.count(QStringLiteral("\r\n")) > 100);
    QCOMPARE(shown.count(QLatin1Char('\n')), shown.count(QStringLiteral("\r\n")));
    QCOMPARE(shown.count(QLatin1Char('\r')), shown.count(QStringLiteral("\r\n")));
    // Counts characters in the Han script, so the sample is mostly Chinese and not just padded
    // with ASCII.
    qsizetype chinese = 0;
    for (const QChar c : shown) {
        if (c.script() == QChar::Script_Han) ++chinese;
    }
    QVERIFY2(chinese > 10000, qPrintable(QString::number(chinese)));
}

void MainWindowTest::frame() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune动态加解密 v1.0"));
    const Qt::WindowFlags flags = window.windowFlags();
    // The masked type must be exactly Qt::Window, even though the window has a dialog's exec and
    // result (used below).
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    for (const Qt::WindowType wanted :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint}) {
        QVERIFY(flags.testFlag(wanted));
    }
    for (const Qt::WindowType unwanted :
         {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
          Qt::WindowContextHelpButtonHint, Qt::WindowStaysOnTopHint}) {
        QVERIFY(!flags.testFlag(unwanted));
    }

    // Minimum and maximum both equal the client size, so the resize to 800 x 700 leaves the size
    // unchanged.
    const QSize client(MainWindow::kClientWidth, MainWindow::kClientHeight);
    QCOMPARE(client, QSize(557, 561));
    QCOMPARE(window.size(), client);
    QCOMPARE(window.minimumSize(), client);
    QCOMPARE(window.maximumSize(), client);
    window.resize(800, 700);
    QCOMPARE(window.size(), client);

    // Every control inside the client area.
    for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVERIFY2(window.rect().contains(child->geometry()), qPrintable(child->objectName()));
    }

    // The window centre must lie within 40 pixels (Manhattan distance) of the centre of the
    // screen's available area.
    const QRect screen = window.screen()->availableGeometry();
    const QPoint offset = window.geometry().center() - screen.center();
    QVERIFY2(offset.manhattanLength() <= 40,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

void MainWindowTest::escapeClosesFromEveryControl_data() {
    QTest::addColumn<QString>("control");
    // Every control that takes focus is listed. The labels are left out.
    for (const char* name : {"待加密内容", "加密key", "加密后内容", "解密后内容", "解密key",
                             "文件_加密", "动态加密解密", "文件_解密"}) {
        QTest::newRow(name) << QString::fromUtf8(name);
    }
}

void MainWindowTest::escapeClosesFromEveryControl() {
    QFETCH(QString, control);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* widget = window.findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // Tab focus reason, as keyboard navigation would set it.
    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());

    // Through the window system, as a real key press, so shortcut handling takes part.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
    // Closing with Esc must give the Rejected result, not just hide the window.
    QCOMPARE(window.result(), int(QDialog::Rejected));
}

void MainWindowTest::keys_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focusAfter");
    QTest::addColumn<QString>("textAdded");  // at the end of control's text
    // Whether the round trip ran, seen as 解密后内容 no longer being empty after the key.
    QTest::addColumn<bool>("roundTripRuns");

    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    QTest::newRow("Tab leaves 待加密内容")
        << s("待加密内容") << int(Qt::Key_Tab) << s("加密key") << QString() << false;
    QTest::newRow("Tab leaves 加密后内容")
        << s("加密后内容") << int(Qt::Key_Tab) << s("解密后内容") << QString() << false;
    QTest::newRow("Tab leaves 解密后内容")
        << s("解密后内容") << int(Qt::Key_Tab) << s("解密key") << QString() << false;
    // Enter in a multi-line box inserts a line break, read back as CR LF.
    QTest::newRow("Enter in 待加密内容 is a line break")
        << s("待加密内容") << int(Qt::Key_Return) << s("待加密内容") << s("\r\n") << false;
    // Together with the buttons not being defaults, Enter in a key box must leave focus and text
    // alone and run nothing.
    QTest::newRow("Enter in 加密key clicks nothing")
        << s("加密key") << int(Qt::Key_Return) << s("加密key") << QString() << false;
    QTest::newRow("Enter in 解密key clicks nothing")
        << s("解密key") << int(Qt::Key_Return) << s("解密key") << QString() << false;
    QTest::newRow("keypad Enter in 解密key clicks nothing")
        << s("解密key") << int(Qt::Key_Enter) << s("解密key") << QString() << false;
    QTest::newRow("Enter on 动态加密解密 presses it")
        << s("动态加密解密") << int(Qt::Key_Return) << s("动态加密解密") << QString() << true;
    QTest::newRow("F1 in 待加密内容 does nothing")
        << s("待加密内容") << int(Qt::Key_F1) << s("待加密内容") << QString() << false;
    QTest::newRow("F1 on 动态加密解密 does nothing")
        << s("动态加密解密") << int(Qt::Key_F1) << s("动态加密解密") << QString() << false;
}

void MainWindowTest::keys() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, focusAfter);
    QFETCH(QString, textAdded);
    QFETCH(bool, roundTripRuns);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* widget = window.findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(widget->hasFocus());
    // The cursor goes to the end so any typed text lands there, making before + textAdded the
    // exact expected text.
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) box->moveCursor(QTextCursor::End);
    if (auto* box = qobject_cast<QLineEdit*>(widget)) box->end(false);
    const QString before = shownText(widget);

    // Keypad Enter is sent with KeypadModifier, as the keypad key would arrive.
    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(window.windowHandle(), Qt::Key(key), modifiers);

    // None of these keys may close the window.
    QVERIFY(window.isVisible());
    // Focus changes may be delivered after the key event, so this retries until it matches or
    // times out.
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focusAfter);
    QCOMPARE(shownText(widget), before + textAdded);
    const auto* decrypted = window.findChild<QPlainTextEdit*>(QStringLiteral("解密后内容"));
    // 解密后内容 starts empty and is filled only when 动态加密解密 runs, so emptiness shows whether the
    // button was pressed.
    QCOMPARE(decrypted->document()->isEmpty(), !roundTripRuns);
}

// The program's own path: exec() returns once Esc is pressed.
void MainWindowTest::escapeEndsTheModalShow() {
    MainWindow window;
    // Queued, so the lambda runs inside exec's event loop once it has started.
    QMetaObject::invokeMethod(
        &window,
        [&window] {
            if (QTest::qWaitForWindowActive(&window)) {
                QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
            }
            // Had Esc not closed it, end the show another way so the test fails, not hangs.
            if (window.isVisible()) window.done(QDialog::Accepted);
        },
        Qt::QueuedConnection);
    // exec must return Rejected. The Accepted fallback inside the lambda makes a missed Esc fail
    // this comparison.
    QCOMPARE(window.exec(), int(QDialog::Rejected));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
