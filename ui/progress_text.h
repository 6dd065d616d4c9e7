#pragma once

// The words of the progress dialog: sizes, rates and times left in Chinese, and which file of a
// run is being worked on.

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrune {

// A size as Qt's file dialog shows it (QLocale::formattedDataSize: binary units, two decimals, in
// the default locale's digits): "512 字节", "1.50 KiB", "2.00 GiB".
[[nodiscard]] QString byteSizeText(std::uint64_t bytes);

// A time left, at most two units and no more precise than it can be: "3 秒", "2 分 5 秒",
// "14 分钟", "1 小时 5 分钟".
[[nodiscard]] QString durationText(std::chrono::seconds duration);

// How far a transfer has got: "已完成 1.17 GiB / 3.17 GiB", followed by "，每秒 850.00 MiB" when
// the rate is known and "，还需约 3 秒" when the time left is.
[[nodiscard]] QString progressFiguresText(std::uint64_t doneBytes, std::uint64_t totalBytes,
                                          std::optional<double> bytesPerSecond,
                                          std::optional<std::chrono::seconds> timeLeft);

// Which file of a run: "第 2 个文件，共 5 个". number counts from 1.
[[nodiscard]] QString fileOfRunText(int number, int count);

}  // namespace kestrune
