#include "app/cli/progress_line.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/cli/translation.h"

namespace kestrune::cli {

std::string byteText(double bytes) {
    // The rule of Qt's file dialog and of the window (QLocale::formattedDataSize): the unit is
    // the power of 1024 at or below the size, shown with two decimals; whole bytes below 1 KiB.
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(bytes, 0.0)));
    if (whole < 1024) {
        return format(n_("%1 byte", "%1 bytes", whole), {std::to_string(whole)});
    }
    const int power = std::min<int>((static_cast<int>(std::bit_width(whole)) - 1) / 10,
                                    static_cast<int>(std::size(kUnits)));
    char number[32];
    std::snprintf(number, sizeof number, "%.2f", bytes / std::ldexp(1.0, 10 * power));
    return std::string(number) + " " + kUnits[power - 1];
}

std::string durationText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::llround(std::max(seconds, 0.0)));
    const auto two = [](std::uint64_t value) {
        return (value < 10 ? "0" : "") + std::to_string(value);
    };
    if (whole < 60) {
        return format(_("%1 s"), {std::to_string(whole)});
    }
    if (whole < 3600) {
        return format(_("%1 min %2 s"), {std::to_string(whole / 60), two(whole % 60)});
    }
    return format(_("%1 h %2 min"), {std::to_string(whole / 3600), two(whole / 60 % 60)});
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
        text = format(_("%1 of %2"), {text, byteText(static_cast<double>(*progress.totalBytes))});
    }
    if (progress.bytesPerSecond && *progress.bytesPerSecond > 0) {
        text += format(_(", %1/s"), {byteText(*progress.bytesPerSecond)});
        if (progress.timeLeft) {
            text += format(_(", %1 left"),
                           {durationText(static_cast<double>(progress.timeLeft->count()))});
        }
    }
    if (progress.fileCount > 1) {
        text += format(_(", file %1 of %2"),
                       {std::to_string(progress.fileNumber), std::to_string(progress.fileCount)});
    }
    return text;
}

}  // namespace kestrune::cli
