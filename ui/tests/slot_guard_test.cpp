// Exceptions at a slot's boundary: a button whose slot throws, clicked as a user clicks it, shows
// one message and leaves the window running; a slot that does not throw shows nothing.

#include "ui/slot_guard.h"

#include <QPushButton>
#include <QTest>
#include <new>
#include <stdexcept>

#include "ui/tests/scripted_user.h"

namespace {

enum class Thrown { Nothing, RuntimeError, OutOfMemory, NotAnException };

// A button wired as the window wires its commands: the slot runs its work through runGuarded.
class GuardedButton {
public:
    GuardedButton(kestrune::MessageSink& messages, Thrown thrown) {
        QObject::connect(&m_button, &QPushButton::clicked, [&messages, thrown, this] {
            kestrune::runGuarded(messages, [thrown, this] {
                ++m_runs;
                switch (thrown) {
                    case Thrown::Nothing:
                        return;
                    case Thrown::RuntimeError:
                        throw std::runtime_error("the codec gave up");
                    case Thrown::OutOfMemory:
                        throw std::bad_alloc();
                    case Thrown::NotAnException:
                        throw 42;
                }
            });
        });
        m_button.resize(80, 24);
    }
    QPushButton& button() { return m_button; }
    [[nodiscard]] int runs() const { return m_runs; }

private:
    QPushButton m_button;
    int m_runs = 0;
};

}  // namespace

class SlotGuardTest : public QObject {
    Q_OBJECT

private slots:
    void showsWhatEscapesTheSlot_data() {
        QTest::addColumn<int>("thrown");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("nothing") << static_cast<int>(Thrown::Nothing) << QStringList();
        QTest::newRow("runtime error")
            << static_cast<int>(Thrown::RuntimeError)
            << QStringList{QStringLiteral("操作未能完成：the codec gave up")};
        QTest::newRow("out of memory") << static_cast<int>(Thrown::OutOfMemory)
                                       << QStringList{QStringLiteral("内存不足，操作未能完成。")};
        QTest::newRow("not a std::exception") << static_cast<int>(Thrown::NotAnException)
                                              << QStringList{QStringLiteral("操作未能完成。")};
    }

    void showsWhatEscapesTheSlot() {
        QFETCH(int, thrown);
        QFETCH(QStringList, errors);
        kestrune::testing::ScriptedUser user;
        GuardedButton guarded(user, static_cast<Thrown>(thrown));
        QTest::mouseClick(&guarded.button(), Qt::LeftButton);
        QCOMPARE(user.errors, errors);
        // The event loop goes on: a second click runs the slot again, and says so again.
        QTest::mouseClick(&guarded.button(), Qt::LeftButton);
        QCOMPARE(guarded.runs(), 2);
        QCOMPARE(user.errors.size(), 2 * errors.size());
    }
};

QTEST_MAIN(SlotGuardTest)
#include "slot_guard_test.moc"
