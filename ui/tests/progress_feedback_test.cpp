// The progress dialog's words: sizes, times, rate and time left as a run goes on, on a clock the
// test sets, so every estimate is exact.

#include "ui/progress_feedback.h"

#include <QProgressDialog>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <vector>

#include "command/transfer_rate.h"
#include "ui/progress_text.h"

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// Decimal units, as byteSizeText uses them: 1000 bytes is shown as "1.0 kB".
constexpr std::uint64_t kKB = 1000;
constexpr std::uint64_t kMB = 1000 * kKB;
constexpr std::uint64_t kGB = 1000 * kMB;

// A report of progress: this many milliseconds after begin(), this many bytes done.
struct Step {
    // Milliseconds after begin() or start(), as an offset from the starting time point.
    int milliseconds = 0;
    // Bytes done so far, counted from the start of the run and not per step.
    std::uint64_t doneBytes = 0;
};

// The returned clock reads now on every call through the captured this. Setting now moves time, so
// the FakeClock must outlive whatever holds the clock.
struct FakeClock {
    // Starts far from the clock's epoch, and tests measure only offsets from this point.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    ProgressClock clock() {
        return [this] { return now; };
    }
};

}  // namespace

// Lets QtTest data columns hold a vector of Step.
Q_DECLARE_METATYPE(std::vector<Step>)

class ProgressFeedbackTest : public QObject {
    Q_OBJECT

private slots:
    void byteSizes_data();
    void byteSizes();
    void durations_data();
    void durations();
    void rate_data();
    void rate();
    void dialogText_data();
    void dialogText();
    void runOfSeveralFiles();
    void stageKeepsTheFigures();
};

void ProgressFeedbackTest::byteSizes_data() {
    QTest::addColumn<std::uint64_t>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << std::uint64_t{0} << QStringLiteral("0 字节");
    QTest::newRow("under a kB") << std::uint64_t{999} << QStringLiteral("999 字节");
    QTest::newRow("one kB") << kKB << QStringLiteral("1.0 kB");
    // 1234 kB is 1.234 MB; below 10 one decimal is shown, so "1.2 MB".
    QTest::newRow("one decimal below 10") << 1234 * kKB << QStringLiteral("1.2 MB");
    // 9960 kB is 9.96 MB, which rounds to 10 and is then shown whole.
    QTest::newRow("rounds up to 10") << 9960 * kKB << QStringLiteral("10 MB");
    QTest::newRow("whole from 10") << 12'345 * kKB << QStringLiteral("12 MB");
    QTest::newRow("850 MB") << 850 * kMB << QStringLiteral("850 MB");
    QTest::newRow("just under the next unit") << 999'400 * kKB << QStringLiteral("999 MB");
    // 999.6 MB would round to 1000 MB, so it moves to the next unit as "1.0 GB".
    QTest::newRow("rounds into the next unit") << 999'600 * kKB << QStringLiteral("1.0 GB");
    QTest::newRow("3.4 GB") << 3'400 * kMB << QStringLiteral("3.4 GB");
    QTest::newRow("TB") << 2'500 * kGB << QStringLiteral("2.5 TB");
    // UINT64_MAX is about 18.4 × 10^18 bytes, shown whole as "18 EB" with no overflow.
    QTest::newRow("largest") << UINT64_MAX << QStringLiteral("18 EB");
}

void ProgressFeedbackTest::byteSizes() {
    QFETCH(std::uint64_t, bytes);
    QFETCH(QString, text);
    QCOMPARE(byteSizeText(bytes), text);
}

void ProgressFeedbackTest::durations_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << QStringLiteral("0 秒");
    QTest::newRow("seconds") << 3 << QStringLiteral("3 秒");
    QTest::newRow("under a minute") << 59 << QStringLiteral("59 秒");
    QTest::newRow("a minute") << 60 << QStringLiteral("1 分钟");
    QTest::newRow("minutes and seconds") << 125 << QStringLiteral("2 分 5 秒");
    QTest::newRow("last with seconds") << 599 << QStringLiteral("9 分 59 秒");
    // 869 seconds is 14.48 minutes; from 10 minutes on only whole minutes are shown, rounded, so
    // "14".
    QTest::newRow("whole minutes from 10") << 14 * 60 + 29 << QStringLiteral("14 分钟");
    // 870 seconds is 14.5 minutes, which rounds up to 15.
    QTest::newRow("minutes round to nearest") << 14 * 60 + 30 << QStringLiteral("15 分钟");
    // 3599 seconds rounds to 60 minutes, which is shown as one hour.
    QTest::newRow("rounds into an hour") << 3599 << QStringLiteral("1 小时");
    QTest::newRow("hours and minutes") << 3600 + 5 * 60 << QStringLiteral("1 小时 5 分钟");
    // Hours are never turned into days.
    QTest::newRow("a day") << 26 * 3600 << QStringLiteral("26 小时");
}

void ProgressFeedbackTest::durations() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(durationText(std::chrono::seconds(seconds)), text);
}

// The rate over the recent past, known only once a second has been seen.
void ProgressFeedbackTest::rate_data() {
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<double>("bytesPerSecond");  // negative: not known
    QTest::addColumn<std::uint64_t>("remaining");
    QTest::addColumn<int>("secondsLeft");  // negative: not known

    // With no samples there is neither a rate nor a time left.
    QTest::newRow("no samples") << std::vector<Step>{} << -1.0 << kMB << -1;
    // The last sample is at 999 ms, which is under the one second needed for a rate.
    QTest::newRow("under a second")
        << std::vector<Step>{{500, 400 * kMB}, {999, 800 * kMB}} << -1.0 << kMB << -1;
    // 850 MB at one second gives 850e6 bytes per second; 2550 MB left at that rate is exactly 3
    // seconds.
    QTest::newRow("one second") << std::vector<Step>{{500, 400 * kMB}, {1000, 850 * kMB}} << 850e6
                                << 2550 * kMB << 3;
    // 200 MB over two seconds is 100 MB per second; 201 MB left takes 2.01 seconds, which rounds
    // up to 3.
    QTest::newRow("rounds the time up")
        << std::vector<Step>{{2000, 200 * kMB}} << 100e6 << 201 * kMB << 3;
    // After a fast start the transfer slows down; the window of five seconds forgets the start.
    QTest::newRow("follows a change of pace") << std::vector<Step>{{1000, 1000 * kMB},
                                                                   {2000, 2000 * kMB},
                                                                   {4000, 2020 * kMB},
                                                                   {6000, 2040 * kMB},
                                                                   {8000, 2060 * kMB}}
                                              << 10e6 << 100 * kMB << 10;
    // A rate of zero is known but gives no time left.
    QTest::newRow("stalled") << std::vector<Step>{{1000, 0}, {2000, 0}} << 0.0 << kMB << -1;
    // One byte in five seconds is 0.2 bytes per second; with UINT64_MAX bytes left, no time is
    // given.
    QTest::newRow("a trickle is no estimate")
        << std::vector<Step>{{5000, 1}} << 0.2 << UINT64_MAX << -1;
}

void ProgressFeedbackTest::rate() {
    QFETCH(std::vector<Step>, steps);
    QFETCH(double, bytesPerSecond);
    QFETCH(std::uint64_t, remaining);
    QFETCH(int, secondsLeft);

    const auto start = std::chrono::steady_clock::time_point(1h);
    TransferRate rate;
    // The rate is measured from this start; the samples come after it.
    rate.start(start);
    for (const Step& step : steps) {
        rate.sample(start + std::chrono::milliseconds(step.milliseconds), step.doneBytes);
    }
    if (bytesPerSecond < 0) {
        QVERIFY(!rate.bytesPerSecond());
    } else {
        QVERIFY(rate.bytesPerSecond());
        QCOMPARE(*rate.bytesPerSecond(), bytesPerSecond);
    }
    if (secondsLeft < 0) {
        QVERIFY(!rate.timeLeft(remaining));
    } else {
        QVERIFY(rate.timeLeft(remaining));
        // timeLeft is called again here; it must give the same whole seconds each time.
        QCOMPARE(rate.timeLeft(remaining)->count(), secondsLeft);
    }
}

// The dialog's text after a run of advances.
void ProgressFeedbackTest::dialogText_data() {
    QTest::addColumn<std::uint64_t>("total");
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<QString>("figures");

    // 3.4 GB, shown as "3.4 GB" on every row.
    const std::uint64_t total = 3400 * kMB;
    QTest::newRow("at the start") << total << std::vector<Step>{}
                                  << QStringLiteral("已完成 0 字节 / 3.4 GB");
    // At 600 ms there is no rate yet, so only the size figures are shown.
    QTest::newRow("too early for a rate")
        << total << std::vector<Step>{{300, 255 * kMB}, {600, 510 * kMB}}
        << QStringLiteral("已完成 510 MB / 3.4 GB");
    // At 1412 ms, 1200 MB / 1.412 s is about 850 MB per second. 2200 MB left takes about 2.59
    // seconds, which rounds up to 3.
    QTest::newRow("rate and time left")
        << total << std::vector<Step>{{500, 425 * kMB}, {1000, 850 * kMB}, {1412, 1200 * kMB}}
        << QStringLiteral("已完成 1.2 GB / 3.4 GB，每秒 850 MB，还需约 3 秒");
    // Chunks come much more often than the text may change; the text keeps the last figures
    // shown until a quarter of a second has passed.
    QTest::newRow("the text waits a quarter second")
        << total << std::vector<Step>{{1000, 850 * kMB}, {1100, 935 * kMB}}
        << QStringLiteral("已完成 850 MB / 3.4 GB，每秒 850 MB，还需约 3 秒");
    // 3400 MB in two seconds is 1.7 GB per second; with nothing left, no time-left part appears.
    QTest::newRow("done") << total << std::vector<Step>{{2000, 3400 * kMB}}
                          << QStringLiteral("已完成 3.4 GB / 3.4 GB，每秒 1.7 GB");
    // From 1 s to 7 s nothing moves, so the five-second window sees a rate of 0 and no time left
    // is shown.
    QTest::newRow("stalled") << std::uint64_t{10 * kMB}
                             << std::vector<Step>{{1000, 5 * kMB}, {7000, 5 * kMB}}
                             << QStringLiteral("已完成 5.0 MB / 10 MB，每秒 0 字节");
}

void ProgressFeedbackTest::dialogText() {
    QFETCH(std::uint64_t, total);
    QFETCH(std::vector<Step>, steps);
    QFETCH(QString, figures);

    FakeClock clock;
    const auto start = clock.now;
    // No parent widget; the dialog's lines are read through dialog().
    ProgressDialogFeedback progress(nullptr, clock.clock());
    progress.begin(QStringLiteral("正在加密文件 “big.iso”…"), total);
    for (const Step& step : steps) {
        clock.now = start + std::chrono::milliseconds(step.milliseconds);
        // Every advance must return true for the run to go on.
        QVERIFY(progress.advance(step.doneBytes));
    }
    QVERIFY(progress.dialog() != nullptr);
    // The label is the title line, a line break, then the figures.
    QCOMPARE(progress.dialog()->labelText(), QStringLiteral("正在加密文件 “big.iso”…\n") + figures);
    progress.end();
    // After end() the dialog is gone.
    QVERIFY(progress.dialog() == nullptr);
}

// One dialog for the whole run: the file line changes with each file, the bytes and the rate
// count across files.
void ProgressFeedbackTest::runOfSeveralFiles() {
    FakeClock clock;
    const auto start = clock.now;
    ProgressDialogFeedback progress(nullptr, clock.clock());
    // The total covers the whole run, not a single file.
    progress.begin(QStringLiteral("正在加密 3 个文件…"), 300 * kMB);
    auto* dialog = progress.dialog();
    QVERIFY(dialog != nullptr);

    // beginFile adds a "file n of m" line between the title and the figures.
    progress.beginFile(1, 3, QStringLiteral("正在加密文件 “a”…"));
    QCOMPARE(dialog->labelText(),
             QStringLiteral("正在加密文件 “a”…\n第 1 个文件，共 3 个\n已完成 0 字节 / 300 MB"));
    clock.now = start + 1s;
    // The byte count runs across files: 100 MB after one second is the whole run's progress.
    QVERIFY(progress.advance(100 * kMB));
    // The new file's label keeps the run's figures: 100 MB per second, with 200 MB left taking 2
    // seconds.
    progress.beginFile(2, 3, QStringLiteral("正在加密文件 “b”…"));
    QCOMPARE(dialog->labelText(),
             QStringLiteral("正在加密文件 “b”…\n第 2 个文件，共 3 个\n"
                            "已完成 100 MB / 300 MB，每秒 100 MB，还需约 2 秒"));
    clock.now = start + 2s;
    // 150 MB in two seconds gives 75 MB per second, and the remaining 150 MB takes 2 seconds.
    QVERIFY(progress.advance(150 * kMB));
    QCOMPARE(dialog->labelText(),
             QStringLiteral("正在加密文件 “b”…\n第 2 个文件，共 3 个\n"
                            "已完成 150 MB / 300 MB，每秒 75 MB，还需约 2 秒"));
    // 150 of 300 MB is half the run, shown as the value 500.
    QCOMPARE(dialog->value(), 500);
    progress.end();
}

void ProgressFeedbackTest::stageKeepsTheFigures() {
    FakeClock clock;
    const auto start = clock.now;
    ProgressDialogFeedback progress(nullptr, clock.clock());
    progress.begin(QStringLiteral("正在解密文件 “a”…"), 10 * kMB);
    clock.now = start + 1s;
    QVERIFY(progress.advance(10 * kMB));
    // setStage replaces only the first line; the size and rate figures stay.
    progress.setStage(QStringLiteral("正在写入磁盘…"));
    QCOMPARE(progress.dialog()->labelText(),
             QStringLiteral("正在写入磁盘…\n已完成 10 MB / 10 MB，每秒 10 MB"));
    progress.end();
}

QTEST_MAIN(ProgressFeedbackTest)
#include "progress_feedback_test.moc"
