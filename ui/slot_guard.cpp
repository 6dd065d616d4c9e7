#include "ui/slot_guard.h"

#include <QtGlobal>
#include <exception>
#include <new>

namespace kestrune {

QString currentExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("内存不足，操作未能完成。");
    } catch (const std::exception& error) {
        return QStringLiteral("操作未能完成：%1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        return QStringLiteral("操作未能完成。");
    }
}

void runGuarded(MessageSink& messages, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        const QString text = currentExceptionText();
        try {
            messages.showError(text);
        } catch (...) {
            // Not even the message could be shown (no memory for the box): the log is the last
            // place left, and the program goes on.
            qCritical("%s", qUtf8Printable(text));
        }
    }
}

}  // namespace kestrune
