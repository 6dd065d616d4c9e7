#pragma once

// The words of the progress line the tool shows on a terminal during long work.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "command/transfer_rate.h"

namespace kestrune::cli {

struct Progress {
    std::uint64_t doneBytes = 0;
    std::optional<std::uint64_t> totalBytes;  // unknown for a stream
    std::optional<double> bytesPerSecond;     // unknown until the rate can be told
    std::optional<std::chrono::seconds> timeLeft;
    std::size_t fileNumber = 1;  // counted from 1
    std::size_t fileCount = 1;
};

// The current file's progress, with the rate and the time left of that file as rate estimates
// them from the run's recent pace (the estimator the window's progress uses too).
[[nodiscard]] Progress progressOf(const TransferRate& rate, std::uint64_t doneBytes,
                                  std::optional<std::uint64_t> totalBytes, std::size_t fileNumber,
                                  std::size_t fileCount);

// "12.50 MiB of 100.00 MiB, 45.20 MiB/s, 2 s left, file 2 of 5": the rate and the time left only
// when known, the total only when known, the file only with several files.
[[nodiscard]] std::string progressText(const Progress& progress);

// As Qt's file dialog and the window show sizes: "1 byte", "512 bytes", "12.50 KiB", "2.00 GiB".
[[nodiscard]] std::string byteText(double bytes);

// "7 s", "1 min 05 s", "2 h 03 min".
[[nodiscard]] std::string durationText(double seconds);

}  // namespace kestrune::cli
