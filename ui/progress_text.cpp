#include "ui/progress_text.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrune {

QString byteSizeText(std::uint64_t bytes) {
    // Below one KiB Qt's words would be English ("512 bytes") wherever its translations are
    // missing; the window says it in its own language, with the same number.
    if (bytes < 1024) {
        return QStringLiteral("%1 字节").arg(bytes);
    }
    const auto clamped =
        static_cast<qint64>(std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(INT64_MAX)));
    return QLocale().formattedDataSize(clamped, 2, QLocale::DataSizeIecFormat);
}

QString durationText(std::chrono::seconds duration) {
    const auto seconds = std::max<std::chrono::seconds::rep>(duration.count(), 0);
    if (seconds < 60) {
        return QStringLiteral("%1 秒").arg(seconds);
    }
    // Under ten minutes the seconds still matter; beyond, an estimate to the second would only
    // flicker.
    if (seconds < 600) {
        const auto rest = seconds % 60;
        return rest == 0 ? QStringLiteral("%1 分钟").arg(seconds / 60)
                         : QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(rest);
    }
    const auto minutes = (seconds + 30) / 60;
    if (minutes < 60) {
        return QStringLiteral("%1 分钟").arg(minutes);
    }
    const auto rest = minutes % 60;
    return rest == 0 ? QStringLiteral("%1 小时").arg(minutes / 60)
                     : QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(rest);
}

QString progressFiguresText(std::uint64_t doneBytes, std::uint64_t totalBytes,
                            std::optional<double> bytesPerSecond,
                            std::optional<std::chrono::seconds> timeLeft) {
    QString text =
        QStringLiteral("已完成 %1 / %2").arg(byteSizeText(doneBytes), byteSizeText(totalBytes));
    if (bytesPerSecond) {
        text += QStringLiteral("，每秒 %1")
                    .arg(byteSizeText(
                        static_cast<std::uint64_t>(std::llround(std::max(*bytesPerSecond, 0.0)))));
    }
    if (timeLeft) {
        text += QStringLiteral("，还需约 %1").arg(durationText(*timeLeft));
    }
    return text;
}

QString fileOfRunText(int number, int count) {
    return QStringLiteral("第 %1 个文件，共 %2 个").arg(number).arg(count);
}

}  // namespace kestrune
