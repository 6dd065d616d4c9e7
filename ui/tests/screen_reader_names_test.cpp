// What a screen reader gets from the window, read the way it reads it: through QAccessible.

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "ui/main_window.h"

using kestrune::MainWindow;

class ScreenReaderNamesTest : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void everyControlIsNamed();
};

void ScreenReaderNamesTest::controls_data() {
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");  // a fragment of it
    QTest::addColumn<QString>("label");        // the caption's text; empty for buttons

    // Row names are the objectNames.
    QTest::newRow("待加密内容") << QAccessible::EditableText << QStringLiteral("待加密的内容")
                                << QStringLiteral("要加密的文本")
                                << QStringLiteral("↑待加密的内容↑");
    QTest::newRow("加密key") << QAccessible::EditableText << QStringLiteral("加密key")
                             << QStringLiteral("加密用的密钥") << QStringLiteral("加密key:");
    QTest::newRow("加密后内容") << QAccessible::EditableText << QStringLiteral("加密后的格式")
                                << QStringLiteral("加密块") << QStringLiteral("↑加密后的格式↑");
    QTest::newRow("解密后内容") << QAccessible::EditableText << QStringLiteral("解密后的内容")
                                << QStringLiteral("解密后得到的文本")
                                << QStringLiteral("↑解密后的内容↑");
    QTest::newRow("解密key") << QAccessible::EditableText << QStringLiteral("解密key")
                             << QStringLiteral("解密用的密钥") << QStringLiteral("解密key:");
    QTest::newRow("文件_加密") << QAccessible::Button << QStringLiteral("文件加密")
                               << QStringLiteral("拖放") << QString();
    QTest::newRow("动态加密解密") << QAccessible::Button << QStringLiteral("动态加密解密")
                                  << QStringLiteral("加密待加密的内容") << QString();
    QTest::newRow("文件_解密") << QAccessible::Button << QStringLiteral("文件解密")
                               << QStringLiteral("拖放") << QString();
}

void ScreenReaderNamesTest::controls() {
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(QString, label);

    MainWindow window;
    window.show();
    auto* control = window.findChild<QWidget*>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(control != nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    const QString said = accessible->text(QAccessible::Description);
    QVERIFY2(said.contains(description), qPrintable(said));
    // Short enough to be listened to. A result box then says where its context-menu entry is, in
    // the words of its tooltip, kept short too.
    const QString hint = control->toolTip();
    const QString own = !hint.isEmpty() && said.endsWith(hint)
                            ? said.left(said.size() - hint.size()).trimmed()
                            : said;
    QVERIFY2(own.size() <= 40, qPrintable(said));
    QVERIFY2(hint.size() <= 60, qPrintable(hint));

    // The caption beside a box is announced as its label.
    const auto labels = accessible->relations(QAccessible::Label);
    if (label.isEmpty()) {
        QVERIFY(labels.isEmpty());
    } else {
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->role(), QAccessible::StaticText);
        QCOMPARE(labels.first().first->text(QAccessible::Name), label);
    }
}

// Nothing in the window is announced as an unnamed control.
void ScreenReaderNamesTest::everyControlIsNamed() {
    MainWindow window;
    window.show();
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&window);
    QVERIFY(top != nullptr);
    int seen = 0;
    for (int i = 0; i < top->childCount(); ++i) {
        QAccessibleInterface* child = top->child(i);
        QVERIFY(child != nullptr);
        if (child->state().invisible) {
            continue;
        }
        ++seen;
        QVERIFY2(!child->text(QAccessible::Name).trimmed().isEmpty(),
                 qPrintable(child->object()->objectName()));
    }
    QCOMPARE(seen, 13);  // five boxes, five captions, three buttons
}

QTEST_MAIN(ScreenReaderNamesTest)
#include "screen_reader_names_test.moc"
