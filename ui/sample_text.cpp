#include "ui/sample_text.h"

#include <QFile>

// The resource lives in a static library, whose registration object the linker would drop
// unless something refers to it; Q_INIT_RESOURCE has to be called outside any namespace.
static void initUiResources() {
    Q_INIT_RESOURCE(ui);
}

namespace kestrune {

std::string sampleText() {
    initUiResources();
    QFile file(QStringLiteral(":/kestrune/sample_text.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

}  // namespace kestrune
