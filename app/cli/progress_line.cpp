#include "app/cli/progress_line.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace kestrune::cli {

std::string byteText(double bytes) {
    // The rule of Qt's file dialog and of the window (QLocale::formattedDataSize): the unit is
    // the power of 1024 at or below the size, shown with two decimals; whole bytes below 1 KiB.
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(bytes, 0.0)));
    char text[48];
    if (whole < 1024) {
        std::snprintf(text, sizeof text, whole == 1 ? "%llu byte" : "%llu bytes",
                      static_cast<unsigned long long>(whole));
        return text;
    }
    const int power = std::min<int>((static_cast<int>(std::bit_width(whole)) - 1) / 10,
                                    static_cast<int>(std::size(kUnits)));
    std::snprintf(text, sizeof text, "%.2f %s", bytes / std::ldexp(1.0, 10 * power),
                  kUnits[power - 1]);
    return text;
}

std::string durationText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(seconds, 0.0)));
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(whole));
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%llu min %02llu s",
                      static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu h %02llu min",
                      static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60));
    }
    return text;
}

std::string progressText(const Progress& progress) {
    const auto done = static_cast<double>(progress.doneBytes);
    std::string text = byteText(done);
    if (progress.totalBytes) {
        text += " of " + byteText(static_cast<double>(*progress.totalBytes));
    }
    const double rate = progress.elapsedSeconds > 0 ? done / progress.elapsedSeconds : 0;
    if (rate > 0) {
        text += ", " + byteText(rate) + "/s";
        if (progress.totalBytes && *progress.totalBytes >= progress.doneBytes) {
            const auto left = static_cast<double>(*progress.totalBytes - progress.doneBytes);
            text += ", " + durationText(left / rate) + " left";
        }
    }
    if (progress.fileCount > 1) {
        text += ", file " + std::to_string(progress.fileNumber) + " of " +
                std::to_string(progress.fileCount);
    }
    return text;
}

}  // namespace kestrune::cli
