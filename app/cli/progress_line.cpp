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

Progress progressOf(const TransferRate& rate, std::uint64_t doneBytes,
                    std::optional<std::uint64_t> totalBytes, std::size_t fileNumber,
                    std::size_t fileCount) {
    Progress progress{doneBytes,    totalBytes, rate.bytesPerSecond(),
                      std::nullopt, fileNumber, fileCount};
    // A file that grew past its size is reported by the pipeline; no time left is made up here.
    if (totalBytes && *totalBytes >= doneBytes) {
        progress.timeLeft = rate.timeLeft(*totalBytes - doneBytes);
    }
    return progress;
}

std::string progressText(const Progress& progress) {
    std::string text = byteText(static_cast<double>(progress.doneBytes));
    if (progress.totalBytes) {
        text += " of " + byteText(static_cast<double>(*progress.totalBytes));
    }
    if (progress.bytesPerSecond && *progress.bytesPerSecond > 0) {
        text += ", " + byteText(*progress.bytesPerSecond) + "/s";
        if (progress.timeLeft) {
            text += ", " + durationText(static_cast<double>(progress.timeLeft->count())) + " left";
        }
    }
    if (progress.fileCount > 1) {
        text += ", file " + std::to_string(progress.fileNumber) + " of " +
                std::to_string(progress.fileCount);
    }
    return text;
}

}  // namespace kestrune::cli
