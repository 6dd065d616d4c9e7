#include "ui/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "platform/atomic_file.h"

namespace kestrune {
namespace {

enum class Direction { Encrypt, Decrypt };

QString shownName(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString reasonText(std::error_code error) {
    switch (error.value()) {
        case ENOENT:
            return QStringLiteral("文件或文件夹不存在");
        case EACCES:
        case EPERM:
            return QStringLiteral("没有访问权限");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("磁盘空间不足");
        case EROFS:
            return QStringLiteral("文件系统是只读的");
        case EISDIR:
            return QStringLiteral("这是一个文件夹");
        case ENOTDIR:
            return QStringLiteral("路径中有一部分不是文件夹");
        case ENAMETOOLONG:
            return QStringLiteral("文件名太长");
        case EFBIG:
            return QStringLiteral("文件太大");
        case EIO:
            return QStringLiteral("读写设备时出错");
        case EINVAL:  // what the writer says about a device or pipe as the target
            return QStringLiteral("这不是普通文件");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("文件正在使用中");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("打开的文件太多");
        default:
            return QStringLiteral("系统错误 %1（%2）")
                .arg(error.value())
                .arg(QString::fromStdString(error.message()));
    }
}

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The input, read once from start to end. Only regular files qualify: their length is known
// before reading, so a file that turns out shorter is caught instead of giving a smaller result.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens path and reads its length. On failure returns the reason, for the message.
    std::optional<QString> open(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            return reasonText(lastError());
        }
        posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return measure();
    }

    // Reads the length again: the file may have changed while the save dialog was open.
    std::optional<QString> measure() {
        struct stat status {};
        if (::fstat(m_fd, &status) != 0) {
            return reasonText(lastError());
        }
        if (S_ISDIR(status.st_mode)) {
            return reasonText(std::make_error_code(std::errc::is_a_directory));
        }
        if (!S_ISREG(status.st_mode)) {
            return QStringLiteral("这不是普通文件");
        }
        m_size = static_cast<std::uint64_t>(status.st_size);
        return std::nullopt;
    }

    [[nodiscard]] std::uint64_t size() const { return m_size; }

    // Fills out completely from the current position, or returns the reason it could not.
    std::optional<QString> readExactly(std::span<std::uint8_t> out) {
        while (!out.empty()) {
            const ssize_t got = ::read(m_fd, out.data(), out.size());
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return reasonText(lastError());
            }
            if (got == 0) {
                return QStringLiteral("文件在读取时变短了，没有读到完整的内容");
            }
            out = out.subspan(static_cast<std::size_t>(got));
        }
        return std::nullopt;
    }

    // After the measured length has been read: a file that has grown meanwhile would otherwise
    // lose its new end without a word.
    std::optional<QString> expectEnd() {
        std::uint8_t extra = 0;
        ssize_t got = 0;
        do {
            got = ::read(m_fd, &extra, 1);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return reasonText(lastError());
        }
        if (got > 0) {
            return QStringLiteral("文件在读取时变长了，没有读到完整的内容");
        }
        return std::nullopt;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Starts the disk writes of the temporary file while later chunks are still being made, so that
// the flush at the end has little left to wait for; without it a file that fits in the page cache
// is written out only by that flush, after all the reading and enciphering. A hint only: when the
// file cannot be opened a second time, the flush does all the work as before.
class EarlyWriteback {
public:
    explicit EarlyWriteback(const std::filesystem::path& temporary)
        : m_fd(temporary.empty() ? -1 : ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC)) {}
    ~EarlyWriteback() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    EarlyWriteback(const EarlyWriteback&) = delete;
    EarlyWriteback& operator=(const EarlyWriteback&) = delete;

    // written: the bytes written to the file so far.
    void written(std::uint64_t written) {
        if (m_fd < 0 || written - m_started < kStep) {
            return;
        }
        sync_file_range(m_fd, static_cast<off_t>(m_started),
                        static_cast<off_t>(written - m_started), SYNC_FILE_RANGE_WRITE);
        m_started = written;
    }

private:
    static constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
    int m_fd = -1;
    std::uint64_t m_started = 0;
};

// Why an input of this size cannot be used, or nothing when it can.
std::optional<QString> refusal(Direction direction, const QString& path, std::uint64_t size) {
    if (size == 0) {
        return direction == Direction::Encrypt
                   ? QStringLiteral("文件 “%1” 是空的，没有可以加密的内容。").arg(shownName(path))
                   : QStringLiteral("文件 “%1” 是空的，没有可以解密的内容。").arg(shownName(path));
    }
    if (direction == Direction::Decrypt && size < kMinimumBlockSize) {
        return QStringLiteral("文件 “%1” 只有 %2 个字节，不是加密文件：加密文件至少有 %3 个字节。")
            .arg(shownName(path))
            .arg(size)
            .arg(kMinimumBlockSize);
    }
    return std::nullopt;
}

FileCommandResult runFileCommand(const FileCommandContext& context, Direction direction,
                                 std::string_view keyText, const SeedSource* seeds) {
    if (!context.dialogs.show(FileDialogService::Mode::Open)) {
        return FileCommandResult::Cancelled;
    }
    const QString inputPath = context.dialogs.fileName();

    const auto fail = [&](const QString& text) {
        context.messages.showError(text);
        return FileCommandResult::Failed;
    };

    InputFile input;
    if (const auto reason = input.open(inputPath)) {
        return fail(QStringLiteral("无法打开文件 “%1”：%2").arg(shownName(inputPath), *reason));
    }
    if (const auto text = refusal(direction, inputPath, input.size())) {
        return fail(*text);
    }

    // The uptime and the mask byte belong to this moment, before the save dialog, whether or not
    // the user then goes on to save.
    std::optional<StreamEncryptor> encryptor;
    std::optional<StreamDecryptor> decryptor;
    if (direction == Direction::Encrypt) {
        encryptor.emplace(keyText, (*seeds)());
    } else {
        decryptor.emplace(keyText);
    }

    if (!context.dialogs.show(FileDialogService::Mode::Save)) {
        return FileCommandResult::Cancelled;
    }
    const QString outputPath = context.dialogs.fileName();

    if (const auto reason = input.measure()) {
        return fail(QStringLiteral("无法读取文件 “%1”：%2").arg(shownName(inputPath), *reason));
    }
    if (const auto text = refusal(direction, inputPath, input.size())) {
        return fail(*text);
    }
    const std::uint64_t total = input.size();

    AtomicFile output(std::filesystem::path(QFile::encodeName(outputPath).toStdString()));
    const auto writeFailure = [&] {
        const QString reason = reasonText(output.error());
        output.discard();
        return QStringLiteral("无法写入文件 “%1”：%2").arg(shownName(outputPath), reason);
    };
    if (!output.open()) {
        return fail(writeFailure());
    }
    if (encryptor && !output.write(encryptor->header())) {
        return fail(writeFailure());
    }
    EarlyWriteback writeback(output.temporaryPath());
    std::uint64_t written = encryptor ? kHeaderSize : 0;

    // The progress display lives exactly as long as the transfer, so that a message never ends
    // up behind it.
    class ProgressScope {
    public:
        ProgressScope(ProgressFeedback& progress, const QString& label, std::uint64_t total)
            : m_progress(progress) {
            m_progress.begin(label, total);
        }
        ~ProgressScope() { close(); }
        ProgressScope(const ProgressScope&) = delete;
        ProgressScope& operator=(const ProgressScope&) = delete;
        void close() {
            if (m_open) {
                m_open = false;
                m_progress.end();
            }
        }

    private:
        ProgressFeedback& m_progress;
        bool m_open = true;
    };
    ProgressScope progress(context.progress,
                           direction == Direction::Encrypt
                               ? QStringLiteral("正在加密文件 “%1”…").arg(shownName(inputPath))
                               : QStringLiteral("正在解密文件 “%1”…").arg(shownName(inputPath)),
                           total);
    const auto failAfterStart = [&](const QString& text) {
        output.discard();
        progress.close();
        return fail(text);
    };

    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunkSize, total)));
    std::uint64_t done = 0;
    while (done < total) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - done));
        std::span<std::uint8_t> chunk(buffer.data(), length);
        if (const auto reason = input.readExactly(chunk)) {
            return failAfterStart(
                QStringLiteral("无法读取文件 “%1”：%2").arg(shownName(inputPath), *reason));
        }
        if (encryptor) {
            encryptor->transform(chunk);
        } else {
            chunk = decryptor->transform(chunk);  // the header bytes drop out here
        }
        if (!output.write(chunk)) {
            return failAfterStart(writeFailure());
        }
        written += chunk.size();
        writeback.written(written);
        done += length;
        if (!context.progress.advance(done)) {
            return FileCommandResult::Cancelled;  // output drops its temporary file
        }
    }

    if (const auto reason = input.expectEnd()) {
        return failAfterStart(
            QStringLiteral("无法读取文件 “%1”：%2").arg(shownName(inputPath), *reason));
    }
    context.progress.setStage(QStringLiteral("正在写入磁盘…"));
    if (!output.commit()) {
        return failAfterStart(writeFailure());
    }
    return FileCommandResult::Written;
}

}  // namespace

FileCommandResult EncryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const SeedSource& seeds) {
    return runFileCommand(context, Direction::Encrypt, keyText, &seeds);
}

FileCommandResult DecryptFileCommand(const FileCommandContext& context, std::string_view keyText) {
    return runFileCommand(context, Direction::Decrypt, keyText, nullptr);
}

}  // namespace kestrune
