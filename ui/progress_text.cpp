#include "ui/progress_text.h"

#include <array>
#include <cmath>

namespace kestrune {

QString byteSizeText(std::uint64_t bytes) {
    if (bytes < 1000) {
        return QStringLiteral("%1 字节").arg(bytes);
    }
    static constexpr std::array<const char*, 6> kUnits = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.6 kB would round to "1000 kB"; it reads better as "1.0 MB".
    while (value >= 999.5 && unit + 1 < kUnits.size()) {
        value /= 1000.0;
        ++unit;
    }
    const QString number =
        value < 9.95 ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
    return number + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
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
