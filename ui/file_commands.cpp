#include "ui/file_commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "cipher/block_header.h"
#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "platform/file_name_quoting.h"
#include "platform/file_transfer.h"
#include "ui/local_file_name.h"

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
        case FileProblem::NotABlock:
            return QStringLiteral("这不是加密文件");
        case FileProblem::OwnerNotKept:
            return QStringLiteral("无法保留文件的所有者或组，替换后会有更多用户能访问它");
        case FileProblem::TargetIsMountPoint:
            return QStringLiteral("这是一个挂载点，不能被替换");
        case FileProblem::FolderAppendOnly:
            return QStringLiteral("所在文件夹是只可追加的：可以新建文件，但不能替换文件");
        case FileProblem::FolderNotWritable:
            return QStringLiteral("不能在所在文件夹中新建文件");
        case FileProblem::StandardOutputClosed:
            return QStringLiteral("标准输出已关闭");
        case FileProblem::StandardInputClosed:
            return QStringLiteral("标准输入已关闭");
        case FileProblem::PermissionsNotKept:
            return QStringLiteral("这个文件系统无法保留文件的权限，替换后会有更多用户能读取它");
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
    QString reason = reasonText(error.reason());
    if (error.is(FileProblem::FolderNotWritable)) {
        reason = QStringLiteral("不能在文件夹 “%1” 中新建文件：没有访问权限")
                     .arg(shownName(error.folder()));
    }
    if (!error.leftBehind().empty()) {
        reason += QStringLiteral("；未完成的结果 “%1” 无法删除").arg(shownName(error.leftBehind()));
    }
    return (error.role() == FileRole::Input ? QStringLiteral("无法读取文件 “%1”：%2")
                                            : QStringLiteral("无法写入文件 “%1”：%2"))
        .arg(shownName(error.path()), reason);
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

// The progress display, open exactly as long as the transfers, so that a message never ends up
// behind it.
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

// The window's progress display as the pipeline's observer of one file. In a run of several
// files, offset is the bytes of the files before this one, so the display counts the whole run.
class ProgressObserver final : public TransferObserver {
public:
    ProgressObserver(ProgressFeedback& progress, std::uint64_t offset)
        : m_progress(progress), m_offset(offset) {}

    bool advance(std::uint64_t doneBytes, std::optional<std::uint64_t>) override {
        return m_progress.advance(m_offset + doneBytes);
    }
    void flushing() override { m_progress.setStage(QStringLiteral("正在写入磁盘…")); }

private:
    ProgressFeedback& m_progress;
    std::uint64_t m_offset = 0;
};

QString workingLabel(Direction direction, const std::filesystem::path& input) {
    return direction == Direction::Encrypt
               ? QStringLiteral("正在加密文件 “%1”…").arg(shownName(input))
               : QStringLiteral("正在解密文件 “%1”…").arg(shownName(input));
}

// The question before decrypting something that was not written by the encryptor.
QString notABlockQuestion(const std::filesystem::path& input) {
    return QStringLiteral(
               "文件 “%1” 看起来不是加密文件：解密它只会得到没有意义的数据。\n\n仍然要解密吗？")
        .arg(shownName(input));
}

std::filesystem::path localPath(const QString& path) {
    return LocalPath(path);  // names that are not UTF-8 too
}

// One file, today's flow: the save dialog starts at the input's path and asks before replacing.
FileCommandResult runOneFile(const FileCommandContext& context, Direction direction,
                             std::string_view keyText, const SeedSource* seeds,
                             const std::filesystem::path& inputPath) {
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
        // Nothing in a block says whether the key is right, but its header does say whether the
        // file is a block at all; decrypting anything else writes noise where the user saves.
        if (direction == Direction::Decrypt && !ReadBlockHeader(input->head(kHeaderSize)) &&
            !context.messages.askYesNo(notABlockQuestion(inputPath))) {
            return FileCommandResult::Cancelled;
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

        // A FIFO or device as the target would block the window; only files are replaced.
        FileOutput output = FileOutput::open(outputPath, &*input, {.regularFileOnly = true});
        TransferResult result = TransferResult::Cancelled;
        {
            ProgressScope progress(context.progress, workingLabel(direction, inputPath),
                                   input->size().value_or(0));
            ProgressObserver observer(context.progress, 0);
            result = encryptor ? EncryptTransfer(*input, output, *encryptor, &observer)
                               : DecryptTransfer(*input, output, *decryptor, &observer);
        }
        return result == TransferResult::Written ? FileCommandResult::Written
                                                 : FileCommandResult::Cancelled;
    } catch (const FileError& error) {
        return fail(failureText(error));
    }
}

// One file of a run of several, and what became of it.
struct RunItem {
    QString input;
    QString target;
    std::uint64_t plannedSize = 0;  // for the progress; the file may change before its turn
    bool written = false;
    QString problem;  // why it was not written; empty while nothing went wrong
};

// How many of the run's files a closing message lists; the rest are counted.
constexpr qsizetype kListedProblems = 30;

QString closingMessage(Direction direction, const QList<RunItem>& items) {
    QStringList lines;
    qsizetype written = 0;
    for (const RunItem& item : items) {
        if (item.written) {
            ++written;
        } else {
            lines << QStringLiteral("“%1”：%2").arg(shownName(localPath(item.input)), item.problem);
        }
    }
    const qsizetype notWritten = lines.size();
    if (lines.size() > kListedProblems) {
        const qsizetype more = lines.size() - kListedProblems;
        lines.resize(kListedProblems);
        lines << QStringLiteral("……另有 %1 个文件").arg(more);
    }
    const QString head = direction == Direction::Encrypt
                             ? QStringLiteral("%1 个文件中有 %2 个没有加密（已加密 %3 个）：")
                             : QStringLiteral("%1 个文件中有 %2 个没有解密（已解密 %3 个）：");
    return head.arg(items.size()).arg(notWritten).arg(written) + QLatin1Char('\n') +
           lines.join(QLatin1Char('\n'));
}

// Several files: one folder for all results, each under its input's name, one progress display,
// one closing message.
FileCommandResult runSeveralFiles(const FileCommandContext& context, Direction direction,
                                  std::string_view keyText, const SeedSource* seeds,
                                  const QStringList& inputs) {
    const QString folder = context.dialogs.showFolder();
    if (folder.isEmpty()) {
        return FileCommandResult::Cancelled;
    }

    QList<RunItem> items;
    QSet<QString> targets;
    qsizetype replaced = 0;
    bool ownFolder = false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    for (const QString& input : inputs) {
        RunItem item;
        item.input = input;
        item.target = QDir(folder).filePath(QFileInfo(input).fileName());
        const QFileInfo info(input);
        if (targets.contains(item.target)) {
            // Two inputs of the same name from different folders: the second result would
            // replace the first.
            item.problem = QStringLiteral("与另一个文件同名，结果会写到同一个文件 “%1”")
                               .arg(shownName(localPath(item.target)));
        } else {
            targets.insert(item.target);
            // Through the bytes of the names: QFileInfo loses a name that is not UTF-8.
            std::error_code unknown;
            const std::uintmax_t size = std::filesystem::file_size(localPath(input), unknown);
            item.plannedSize = unknown ? 0 : static_cast<std::uint64_t>(size);
            if (std::filesystem::exists(std::filesystem::status(localPath(item.target), unknown))) {
                ++replaced;
                ownFolder = ownFolder ||
                            info.absolutePath() == QFileInfo(folder).absoluteFilePath() ||
                            info.dir().canonicalPath() == canonicalFolder;
            }
        }
        items << item;
    }

    if (replaced > 0) {
        const QString question =
            ownFolder ? QStringLiteral(
                            "“%1” 是这些文件所在的文件夹：结果会替换其中 %2 个文件，"
                            "原来的内容将不再保留。\n\n要替换吗？")
                      : QStringLiteral(
                            "文件夹 “%1” 中已有 %2 个同名文件，结果会替换它们。\n\n要替换吗？");
        if (!context.messages.askYesNo(question.arg(shownName(localPath(folder))).arg(replaced))) {
            return FileCommandResult::Cancelled;
        }
    }

    std::uint64_t total = 0;
    for (const RunItem& item : items) {
        total += item.plannedSize;
    }
    const qsizetype count = items.size();
    bool cancelled = false;
    {
        ProgressScope progress(context.progress,
                               direction == Direction::Encrypt
                                   ? QStringLiteral("正在加密 %1 个文件…").arg(count)
                                   : QStringLiteral("正在解密 %1 个文件…").arg(count),
                               total);
        std::uint64_t offset = 0;
        for (qsizetype i = 0; i < count; ++i) {
            RunItem& item = items[i];
            if (!item.problem.isEmpty()) {
                continue;
            }
            if (cancelled) {
                item.problem = QStringLiteral("已取消，没有处理");
                continue;
            }
            const std::filesystem::path inputPath = localPath(item.input);
            context.progress.beginFile(static_cast<int>(i + 1), static_cast<int>(count),
                                       workingLabel(direction, inputPath));
            try {
                FileInput input = FileInput::open(inputPath, {.regularFileOnly = true});
                if (const auto text =
                        refusal(direction, inputPath, input.head(kMinimumBlockSize))) {
                    item.problem = input.head(1).empty() ? problemText(FileProblem::InputEmpty)
                                                         : problemText(FileProblem::InputTooShort);
                } else if (direction == Direction::Decrypt &&
                           !ReadBlockHeader(input.head(kHeaderSize))) {
                    item.problem = QStringLiteral("看起来不是加密文件，已跳过");
                } else {
                    FileOutput output =
                        FileOutput::open(localPath(item.target), &input, {.regularFileOnly = true});
                    ProgressObserver observer(context.progress, offset);
                    TransferResult result = TransferResult::Cancelled;
                    if (direction == Direction::Encrypt) {
                        StreamEncryptor encryptor(keyText, (*seeds)());
                        result = EncryptTransfer(input, output, encryptor, &observer);
                    } else {
                        StreamDecryptor decryptor(keyText);
                        result = DecryptTransfer(input, output, decryptor, &observer);
                    }
                    if (result == TransferResult::Written) {
                        item.written = true;
                    } else {
                        cancelled = true;
                        item.problem = QStringLiteral("已取消，“%1” 保持原样")
                                           .arg(shownName(localPath(item.target)));
                    }
                }
            } catch (const FileError& error) {
                item.problem = error.role() == FileRole::Input
                                   ? QStringLiteral("无法读取：%1").arg(reasonText(error.reason()))
                                   : failureText(error);
            }
            offset += item.plannedSize;
        }
    }

    const bool allWritten =
        std::all_of(items.begin(), items.end(), [](const RunItem& item) { return item.written; });
    if (!allWritten) {
        context.messages.showError(closingMessage(direction, items));
    }
    if (cancelled) {
        return FileCommandResult::Cancelled;
    }
    return allWritten ? FileCommandResult::Written : FileCommandResult::Failed;
}

FileCommandResult runFileCommand(const FileCommandContext& context, Direction direction,
                                 std::string_view keyText, const SeedSource* seeds,
                                 QStringList inputs) {
    if (inputs.isEmpty()) {
        inputs = context.dialogs.showOpenMany();
        if (inputs.isEmpty()) {
            return FileCommandResult::Cancelled;
        }
    } else {
        // Dropped files go on as if they had been picked: the next dialog starts at them.
        context.dialogs.setFileName(inputs.first());
    }
    if (inputs.size() == 1) {
        return runOneFile(context, direction, keyText, seeds, localPath(inputs.first()));
    }
    return runSeveralFiles(context, direction, keyText, seeds, inputs);
}

}  // namespace

FileCommandResult EncryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const SeedSource& seeds, const QStringList& inputs) {
    return runFileCommand(context, Direction::Encrypt, keyText, &seeds, inputs);
}

FileCommandResult DecryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const QStringList& inputs) {
    return runFileCommand(context, Direction::Decrypt, keyText, nullptr, inputs);
}

}  // namespace kestrune
