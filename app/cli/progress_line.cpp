#include "app/cli/progress_line.h"

#include <cmath>
#include <cstdio>

namespace kestrune::cli {

std::string byteText(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    }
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
