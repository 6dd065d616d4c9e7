#include "ui/app_identity.h"

#include <QGuiApplication>

// The icons live in the static library's resource, which needs registering from outside any
// namespace (see sample_text.cpp).
static void initIconResources() {
    Q_INIT_RESOURCE(ui);
}

namespace kestrune {

QIcon applicationIcon() {
    initIconResources();
    QIcon bundled;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        bundled.addFile(QStringLiteral(":/kestrune/icons/%1/kestrune.png").arg(size),
                        QSize(size, size));
    }
    return QIcon::fromTheme(QStringLiteral("kestrune"), bundled);
}

void applyApplicationIdentity() {
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QGuiApplication::setWindowIcon(applicationIcon());
}

}  // namespace kestrune
