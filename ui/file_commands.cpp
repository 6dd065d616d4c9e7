#include "ui/file_commands.h"

#include <QFile>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "platform/file_name_quoting.h"
#include "platform/file_transfer.h"

namespace kestrune {
namespace {

enum class Direction { Encrypt, Decrypt };

// The name as the window's messages show it, between “ and ”: control characters and bytes that
// make no character are escaped, so a name can neither break the message nor hide in it.
QString shownName(const std::filesystem::path& path) {
    return QString::fromStdString(EscapedFileName(path.native()));
}

QString problemText(FileProblem problem) {
    switch (problem) {
        case FileProblem::InputChanged:
            return QStringLiteral("文件在读取时被改动了（变短、变长或被替换），没有读到一致的内容");
        case FileProblem::InputEmpty:
            return QStringLiteral("文件是空的");
        case FileProblem::InputTooShort:
            return QStringLiteral("文件太短，不是加密文件");
        case FileProblem::NotRegularFile:
            return QStringLiteral("这不是普通文件");
        case FileProblem::TargetHasOtherLinks:
            return QStringLiteral("这个文件还有其他硬链接，替换它会让旧内容留在其他名称下");
        case FileProblem::TargetWriteProtected:
            return QStringLiteral("文件是写保护的");
        case FileProblem::OutputIsInput:
            return QStringLiteral("这是输入文件本身");
        case FileProblem::OwnerNotKept:
            return QStringLiteral("无法保留文件的所有者或组，替换后会有更多用户能访问它");
    }
    return QStringLiteral("未知的问题");
}

QString reasonText(std::error_code error) {
    if (error.category() == FileProblemCategory()) {
        return problemText(static_cast<FileProblem>(error.value()));
    }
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

QString failureText(const FileError& error) {
    return (error.role() == FileRole::Input ? QStringLiteral("无法读取文件 “%1”：%2")
                                            : QStringLiteral("无法写入文件 “%1”：%2"))
        .arg(shownName(error.path()), reasonText(error.reason()));
}

// Why an input that starts with these bytes cannot be used, or nothing when it can. head holds
// up to kMinimumBlockSize bytes, fewer only when the file is shorter.
std::optional<QString> refusal(Direction direction, const std::filesystem::path& path,
                               std::span<const std::uint8_t> head) {
    if (head.empty()) {
        return direction == Direction::Encrypt
                   ? QStringLiteral("文件 “%1” 是空的，没有可以加密的内容。").arg(shownName(path))
                   : QStringLiteral("文件 “%1” 是空的，没有可以解密的内容。").arg(shownName(path));
    }
    if (direction == Direction::Decrypt && head.size() < kMinimumBlockSize) {
        return QStringLiteral("文件 “%1” 只有 %2 个字节，不是加密文件：加密文件至少有 %3 个字节。")
            .arg(shownName(path))
            .arg(head.size())
            .arg(kMinimumBlockSize);
    }
    return std::nullopt;
}

// The window's progress display as the pipeline's observer. It lives exactly as long as the
// transfer, so that a message never ends up behind it.
class ProgressObserver final : public TransferObserver {
public:
    ProgressObserver(ProgressFeedback& progress, const QString& label, std::uint64_t total)
        : m_progress(progress) {
        m_progress.begin(label, total);
    }
    ~ProgressObserver() override { m_progress.end(); }
    ProgressObserver(const ProgressObserver&) = delete;
    ProgressObserver& operator=(const ProgressObserver&) = delete;

    bool advance(std::uint64_t doneBytes, std::optional<std::uint64_t>) override {
        return m_progress.advance(doneBytes);
    }
    void flushing() override { m_progress.setStage(QStringLiteral("正在写入磁盘…")); }

private:
    ProgressFeedback& m_progress;
};

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

FileCommandResult runFileCommand(const FileCommandContext& context, Direction direction,
                                 std::string_view keyText, const SeedSource* seeds) {
    if (!context.dialogs.show(FileDialogService::Mode::Open)) {
        return FileCommandResult::Cancelled;
    }
    const std::filesystem::path inputPath = localPath(context.dialogs.fileName());

    const auto fail = [&](const QString& text) {
        context.messages.showError(text);
        return FileCommandResult::Failed;
    };

    try {
        std::optional<FileInput> input;
        try {
            // Regular files only, opened without waiting: a FIFO picked by mistake must not
            // freeze the window.
            input.emplace(FileInput::open(inputPath, {.regularFileOnly = true}));
        } catch (const FileError& error) {
            return fail(QStringLiteral("无法打开文件 “%1”：%2")
                            .arg(shownName(inputPath), reasonText(error.reason())));
        }
        if (const auto text = refusal(direction, inputPath, input->head(kMinimumBlockSize))) {
            return fail(*text);
        }

        // The uptime and the mask byte belong to this moment, before the save dialog, whether or
        // not the user then goes on to save.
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
        const std::filesystem::path outputPath = localPath(context.dialogs.fileName());

        // The file may have been changed while the save dialog was open; what counts is what it
        // holds now, and that must not change while it is read.
        input->refresh();
        if (const auto text = refusal(direction, inputPath, input->head(kMinimumBlockSize))) {
            return fail(*text);
        }

        FileOutput output = FileOutput::open(outputPath, &*input);
        const QString label = direction == Direction::Encrypt
                                  ? QStringLiteral("正在加密文件 “%1”…").arg(shownName(inputPath))
                                  : QStringLiteral("正在解密文件 “%1”…").arg(shownName(inputPath));
        TransferResult result = TransferResult::Cancelled;
        {
            ProgressObserver observer(context.progress, label, input->size().value_or(0));
            result = encryptor ? EncryptTransfer(*input, output, *encryptor, &observer)
                               : DecryptTransfer(*input, output, *decryptor, &observer);
        }
        return result == TransferResult::Written ? FileCommandResult::Written
                                                 : FileCommandResult::Cancelled;
    } catch (const FileError& error) {
        return fail(failureText(error));
    }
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
