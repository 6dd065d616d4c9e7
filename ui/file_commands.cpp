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
#include <variant>

#include "cipher/armor.h"
#include "cipher/block_header.h"
#include "cipher/dynamic_cipher.h"
#include "cipher/stream_cipher.h"
#include "command/armor_problem.h"
#include "command/file_inspection.h"
#include "command/file_job.h"
#include "command/file_run.h"
#include "command/file_transfer.h"
#include "command/run_plan.h"
#include "text/file_name_quoting.h"
#include "ui/armor_clipboard.h"
#include "ui/local_file_name.h"

namespace kestrune {
namespace {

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
            return QStringLiteral("文件太短，不是加密块");
        case FileProblem::NotRegularFile:
            return QStringLiteral("这不是普通文件");
        case FileProblem::TargetHasOtherLinks:
            return QStringLiteral("这个文件还有其他硬链接，替换它会让旧内容留在其他名称下");
        case FileProblem::TargetWriteProtected:
            return QStringLiteral("文件是写保护的");
        case FileProblem::OutputIsInput:
            return QStringLiteral("这是输入文件本身");
        case FileProblem::NotABlock:
            return QStringLiteral("这不是加密块");
        case FileProblem::OwnerNotKept:
            return QStringLiteral("无法保留文件的所有者或组，替换后会有更多用户能访问它");
        case FileProblem::InputNotText:
            return QStringLiteral("这不是 UTF-8 文本");
        case FileProblem::ReplacedMeanwhile:
            return QStringLiteral("文件在此期间被替换成了别的东西");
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
        case FileProblem::TargetExists:
            return QStringLiteral("在此期间出现了同名的文件，它被保留，没有被替换");
    }
    return QStringLiteral("未知的问题");
}

QString reasonText(std::error_code error, std::uint64_t line = 0, char32_t character = 0) {
    if (error.category() == FileProblemCategory()) {
        return problemText(static_cast<FileProblem>(error.value()));
    }
    if (error.category() == ArmorProblemCategory()) {
        if (static_cast<ArmorError>(error.value()) == ArmorError::NoBlock) {
            return QStringLiteral("这既不是加密块，也不含文本格式的加密块");
        }
        const QString why = ArmorProblemText(static_cast<ArmorError>(error.value()), character);
        return line > 0
                   ? QStringLiteral("文本格式的加密块已损坏（第 %1 行）：%2").arg(line).arg(why)
                   : QStringLiteral("文本格式的加密块已损坏：%1").arg(why);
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
    QString reason = reasonText(error.reason(), error.line(), error.character());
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

QString outcomeText(const FileOutcome& outcome) {
    QString text = outcome.error ? failureText(*outcome.error) : QStringLiteral("未知的问题");
    if (outcome.bytesAlreadyOut > 0) {
        text += QStringLiteral("（已写出的前 %1 个字节不完整）").arg(outcome.bytesAlreadyOut);
    }
    return text;
}

// The input checks of the command layer, as one file's flow needs them: what to do with the
// input, or the refusal to show, or (for decryption) that it fails the block check and the user
// must be asked.
struct InputVerdict {
    std::optional<QString> refusal;
    bool notABlock = false;
    DecryptionForms forms;
};

InputVerdict inputVerdict(Direction direction, FileInput& input, bool force) {
    InputVerdict verdict;
    const std::filesystem::path& path = input.path();
    // Text without a BEGIN line in its first part is a non-block like any other, with the same
    // question, unless a block's BEGIN line comes further on (a long mail); that is read first,
    // before the save dialog.
    const InputDecision decision = DecideInput(input, direction, DataForm::AsIs, force, true);
    switch (decision.verdict) {
        case DecryptionChoice::Verdict::Go:
            verdict.forms = decision.forms;
            break;
        case DecryptionChoice::Verdict::Ask:
            verdict.notABlock = true;
            break;
        case DecryptionChoice::Verdict::Refuse:
            if (decision.inspection.kind == InputKind::Empty) {
                verdict.refusal = direction == Direction::Encrypt
                                      ? QStringLiteral("文件 “%1” 是空的，没有可以加密的内容。")
                                            .arg(shownName(path))
                                      : QStringLiteral("文件 “%1” 是空的，没有可以解密的内容。")
                                            .arg(shownName(path));
            } else if (decision.refusal.category() == ArmorProblemCategory()) {
                verdict.refusal = QStringLiteral("无法解密文件 “%1”：%2")
                                      .arg(shownName(path), reasonText(decision.refusal));
            } else if (decision.inspection.headLength >= kMinimumBlockSize) {
                // Armor whose whole block is too short to carry anything.
                verdict.refusal =
                    QStringLiteral("文件 “%1” 中的加密块太短，不含任何内容。").arg(shownName(path));
            } else {
                verdict.refusal =
                    QStringLiteral("文件 “%1” 只有 %2 个字节，不是加密块：加密块至少有 %3 个字节。")
                        .arg(shownName(path))
                        .arg(decision.inspection.headLength)
                        .arg(kMinimumBlockSize);
            }
            break;
    }
    return verdict;
}

// Why a run cannot go ahead, before anything was written.
QString planRefusalText(const RunPlan& plan) {
    switch (plan.problem) {
        case PlanProblem::FolderUnusable:
            return QStringLiteral("无法写入文件夹 “%1”：%2")
                .arg(shownName(plan.target), reasonText(plan.folderError));
        case PlanProblem::TargetIsInput:
            return QStringLiteral(
                       "“%1” 的结果会写到 “%2”，而它就是输入文件 “%3”，会在读取之前被覆盖。"
                       "\n\n没有写入任何文件。")
                .arg(shownName(plan.input), shownName(plan.target),
                     shownName(plan.ownInput ? plan.input : plan.otherInput));
        case PlanProblem::TargetShared:
        case PlanProblem::InputGivenTwice:
            return QStringLiteral(
                       "“%1” 和 “%2” 的结果会写到同一个文件 “%3”。\n\n没有写入任何文件。")
                .arg(shownName(plan.otherInput), shownName(plan.input), shownName(plan.target));
        case PlanProblem::None:
            break;
    }
    return QStringLiteral("未知的问题");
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
               "文件 “%1” 看起来不是加密块：解密它只会得到没有意义的数据。\n\n仍然要解密吗？")
        .arg(shownName(input));
}

std::filesystem::path localPath(const QString& path) {
    return LocalPath(path);  // names that are not UTF-8 too
}

// What a decryption's result looks like when the key was likely wrong.
const QString kKeyLooksWrong =
    QStringLiteral("结果既不像文本，也不像常见类型的文件：解密key 中的密钥可能不对。");

// The name a command started from the file manager proposes for one file's result: beside the
// input, as kestrune-cli -O names it; never the input itself, which a decryption of a file not
// named .kes would otherwise propose.
std::filesystem::path proposedTarget(Direction direction, const std::filesystem::path& input) {
    const std::filesystem::path folder = input.parent_path();
    std::filesystem::path target = folder / ResultFileName(direction, input);
    if (target.filename() == input.filename()) {
        target = folder /
                 (input.stem().native() + std::string("（已解密）") + input.extension().native());
    }
    return target;
}

// One file, today's flow: the save dialog starts at the input's path and asks before replacing.
// Started from the file manager, it starts at the proposed name instead, and a note says where
// the result went.
FileCommandResult runOneFile(const FileCommandContext& context, Direction direction,
                             std::string_view keyText, const SeedSource* seeds,
                             const std::filesystem::path& inputPath, StartedFrom from) {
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
        InputVerdict verdict = inputVerdict(direction, *input, false);
        if (verdict.refusal) {
            return fail(*verdict.refusal);
        }
        // Nothing in a block says whether the key is right, but its header does say whether the
        // file is a block at all; decrypting anything else writes noise where the user saves.
        bool force = false;
        if (verdict.notABlock) {
            if (!context.messages.askYesNo(notABlockQuestion(inputPath))) {
                return FileCommandResult::Cancelled;
            }
            force = true;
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

        if (from == StartedFrom::FileManager) {
            context.dialogs.setFileName(
                FileNameFromBytes(proposedTarget(direction, inputPath).native()));
        }
        if (!context.dialogs.show(FileDialogService::Mode::Save)) {
            return FileCommandResult::Cancelled;
        }
        const std::filesystem::path outputPath = localPath(context.dialogs.fileName());
        // The save dialog asked before replacing a file, the input itself included.
        const std::filesystem::path inputs[] = {inputPath};
        const RunPlan plan =
            PlanRun(direction, inputs, {Destination::Kind::File, outputPath}, true);
        if (plan.refused()) {
            return fail(planRefusalText(plan));
        }

        // The file may have been changed while the save dialog was open; what counts is what it
        // holds now, and that must not change while it is read.
        input->refresh();
        verdict = inputVerdict(direction, *input, force);
        if (verdict.refusal) {
            return fail(*verdict.refusal);
        }
        if (verdict.notABlock) {
            // It was a block when asked about, and is something else now.
            return fail(notABlockQuestion(inputPath).section(QLatin1Char('\n'), 0, 0));
        }

        // A FIFO or device as the target would block the window; only files are replaced.
        FileOutput::OpenOptions promises = OutputPromises(plan, plan.files.front());
        promises.regularFileOnly = true;
        FileOutput output = FileOutput::open(plan.files.front().target, &*input, promises);
        FileOutcome outcome;
        {
            ProgressScope progress(context.progress, workingLabel(direction, inputPath),
                                   input->size().value_or(0));
            ProgressObserver observer(context.progress, 0);
            outcome = encryptor
                          ? RunEncryption(*input, output, *encryptor, {}, &observer)
                          : RunDecryption(*input, output, *decryptor, verdict.forms, &observer);
        }
        switch (outcome.status) {
            case FileOutcome::Status::Written: {
                QString note;
                if (from == StartedFrom::FileManager) {
                    note = (direction == Direction::Encrypt
                                ? QStringLiteral("已把 “%1” 加密到 “%2”。")
                                : QStringLiteral("已把 “%1” 解密到 “%2”。"))
                               .arg(shownName(inputPath), shownName(outputPath));
                } else if (outcome.keyLooksWrong) {
                    note = QStringLiteral("已把 “%1” 解密到 “%2”。")
                               .arg(shownName(inputPath), shownName(outputPath));
                }
                if (outcome.keyLooksWrong) {
                    note += QStringLiteral("\n\n") + kKeyLooksWrong;
                }
                if (!note.isEmpty()) {
                    context.messages.showNote(note);
                }
                return FileCommandResult::Written;
            }
            case FileOutcome::Status::Cancelled:
                return FileCommandResult::Cancelled;
            case FileOutcome::Status::Failed:
                break;
        }
        return fail(outcomeText(outcome));
    } catch (const FileError& error) {
        return fail(failureText(error));
    }
}

// One file of a run of several, and what became of it.
struct RunItem {
    PlannedFile file;
    std::uint64_t plannedSize = 0;  // for the progress; the file may change before its turn
    bool written = false;
    bool keyLooksWrong = false;  // written, and its data looks like noise
    QString problem;             // why it was not written; empty while nothing went wrong
};

// How many of the run's files a closing message lists; the rest are counted.
constexpr qsizetype kListedProblems = 30;

QString closingMessage(Direction direction, const QList<RunItem>& items) {
    QStringList lines;
    qsizetype written = 0;
    qsizetype notWritten = 0;
    qsizetype looksWrong = 0;
    for (const RunItem& item : items) {
        if (item.written) {
            ++written;
            if (item.keyLooksWrong) {
                ++looksWrong;
                lines << QStringLiteral("“%1”：已解密到 “%2”，但%3")
                             .arg(shownName(item.file.input), shownName(item.file.target),
                                  kKeyLooksWrong);
            }
        } else {
            ++notWritten;
            lines << QStringLiteral("“%1”：%2").arg(shownName(item.file.input), item.problem);
        }
    }
    if (lines.size() > kListedProblems) {
        const qsizetype more = lines.size() - kListedProblems;
        lines.resize(kListedProblems);
        lines << QStringLiteral("……另有 %1 个文件").arg(more);
    }
    QString head;
    if (notWritten == 0) {
        head = QStringLiteral("%1 个文件已全部解密，其中 %2 个的结果看起来不对：")
                   .arg(items.size())
                   .arg(looksWrong);
    } else {
        head = (direction == Direction::Encrypt
                    ? QStringLiteral("%1 个文件中有 %2 个没有加密（已加密 %3 个）：")
                    : QStringLiteral("%1 个文件中有 %2 个没有解密（已解密 %3 个）："))
                   .arg(items.size())
                   .arg(notWritten)
                   .arg(written);
    }
    return head + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// The folder for a run's results: asked for until the user takes one (also after answering No
// to replacing files in it) or cancels. Returns the plan (refused() when the run cannot go
// ahead; the refusal has been shown), or nothing when cancelled.
std::optional<RunPlan> askForFolder(const FileCommandContext& context, Direction direction,
                                    const QStringList& inputs) {
    std::vector<std::filesystem::path> paths;
    for (const QString& input : inputs) {
        paths.push_back(localPath(input));
    }
    for (;;) {
        const QString folder = context.dialogs.showFolder();
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        // Replacing the inputs themselves is a question below, not a refusal.
        RunPlan plan =
            PlanRun(direction, paths, {Destination::Kind::Folder, localPath(folder)}, true);
        if (plan.refused()) {
            context.messages.showError(planRefusalText(plan));
            return plan;
        }
        const std::size_t replaced = plan.existingTargets();
        if (replaced == 0) {
            return plan;
        }
        const QString question =
            plan.replacedInputs() > 0
                ? QStringLiteral(
                      "“%1” 是这些文件所在的文件夹：结果会替换其中 %2 个文件，"
                      "原来的内容将不再保留。\n\n要替换吗？")
                : QStringLiteral(
                      "文件夹 “%1” 中已有 %2 个同名文件，结果会替换它们。\n\n要替换吗？");
        if (context.messages.askYesNo(question.arg(shownName(localPath(folder))).arg(replaced))) {
            return plan;
        }
        // No: another folder, then.
    }
}

// Several files: one folder for all results, each named after its input, one progress display,
// one closing message.
FileCommandResult runSeveralFiles(const FileCommandContext& context, Direction direction,
                                  std::string_view keyText, const SeedSource* seeds,
                                  const QStringList& inputs) {
    const std::optional<RunPlan> plan = askForFolder(context, direction, inputs);
    if (!plan) {
        return FileCommandResult::Cancelled;
    }
    if (plan->refused()) {
        return FileCommandResult::Failed;
    }

    QList<RunItem> items;
    std::uint64_t total = 0;
    for (const PlannedFile& file : plan->files) {
        RunItem item;
        item.file = file;
        std::error_code error;
        const auto size = std::filesystem::file_size(file.input, error);
        item.plannedSize = error ? 0 : size;
        total += item.plannedSize;
        items << item;
    }
    const qsizetype count = items.size();
    bool cancelled = false;
    {
        ProgressScope progress(context.progress,
                               direction == Direction::Encrypt
                                   ? QStringLiteral("正在加密 %1 个文件…").arg(count)
                                   : QStringLiteral("正在解密 %1 个文件…").arg(count),
                               total);
        // Each file's result is put in place while the next is read; what became of it is
        // recorded in its turn.
        FileRun run;
        const auto record = [&](qsizetype i) {
            return [&items, i](const FileOutcome& outcome) {
                RunItem& item = items[i];
                switch (outcome.status) {
                    case FileOutcome::Status::Written:
                        item.written = true;
                        item.keyLooksWrong = outcome.keyLooksWrong;
                        break;
                    case FileOutcome::Status::Cancelled:
                        item.problem = QStringLiteral("已取消，“%1” 保持原样")
                                           .arg(shownName(item.file.target));
                        break;
                    case FileOutcome::Status::Failed:
                        item.problem = outcome.error && outcome.error->role() == FileRole::Input
                                           ? QStringLiteral("无法读取：%1")
                                                 .arg(reasonText(outcome.error->reason(),
                                                                 outcome.error->line()))
                                           : outcomeText(outcome);
                        break;
                }
            };
        };
        std::uint64_t offset = 0;
        for (qsizetype i = 0; i < count; ++i) {
            RunItem& item = items[i];
            if (cancelled) {
                item.problem = QStringLiteral("已取消，没有处理");
                continue;
            }
            const std::filesystem::path& inputPath = item.file.input;
            context.progress.beginFile(static_cast<int>(i + 1), static_cast<int>(count),
                                       workingLabel(direction, inputPath));
            try {
                FileInput input = FileInput::open(inputPath, {.regularFileOnly = true});
                const InputVerdict verdict = inputVerdict(direction, input, false);
                if (verdict.refusal) {
                    item.problem = input.head(1).empty() ? problemText(FileProblem::InputEmpty)
                                                         : problemText(FileProblem::InputTooShort);
                } else if (verdict.notABlock) {
                    item.problem = QStringLiteral("看起来不是加密块，已跳过");
                } else {
                    FileOutput::OpenOptions promises = OutputPromises(*plan, item.file);
                    promises.regularFileOnly = true;
                    FileOutput output = FileOutput::open(item.file.target, &input, promises);
                    ProgressObserver observer(context.progress, offset);
                    FileOutcome::Status transferred;
                    if (direction == Direction::Encrypt) {
                        StreamEncryptor encryptor(keyText, (*seeds)());
                        transferred = run.encrypt(input, std::move(output), encryptor, {},
                                                  &observer, record(i));
                    } else {
                        StreamDecryptor decryptor(keyText);
                        transferred = run.decrypt(input, std::move(output), decryptor,
                                                  verdict.forms, &observer, record(i));
                    }
                    cancelled = transferred == FileOutcome::Status::Cancelled;
                }
            } catch (const FileError& error) {
                item.problem = error.role() == FileRole::Input
                                   ? QStringLiteral("无法读取：%1").arg(reasonText(error.reason()))
                                   : failureText(error);
            }
            offset += item.plannedSize;
        }
        if (!cancelled) {
            context.progress.setStage(QStringLiteral("正在写入磁盘…"));
        }
        run.finish();
    }

    const bool allWritten =
        std::all_of(items.begin(), items.end(), [](const RunItem& item) { return item.written; });
    const bool anyLooksWrong = std::any_of(items.begin(), items.end(),
                                           [](const RunItem& item) { return item.keyLooksWrong; });
    if (!allWritten) {
        context.messages.showError(closingMessage(direction, items));
    } else if (anyLooksWrong) {
        context.messages.showNote(closingMessage(direction, items));
    }
    if (cancelled) {
        return FileCommandResult::Cancelled;
    }
    return allWritten ? FileCommandResult::Written : FileCommandResult::Failed;
}

FileCommandResult runFileCommand(const FileCommandContext& context, Direction direction,
                                 std::string_view keyText, const SeedSource* seeds,
                                 QStringList inputs, StartedFrom from) {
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
        return runOneFile(context, direction, keyText, seeds, localPath(inputs.first()), from);
    }
    return runSeveralFiles(context, direction, keyText, seeds, inputs);
}

}  // namespace

FileCommandResult EncryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const SeedSource& seeds, const QStringList& inputs,
                                     StartedFrom from) {
    return runFileCommand(context, Direction::Encrypt, keyText, &seeds, inputs, from);
}

FileCommandResult DecryptFileCommand(const FileCommandContext& context, std::string_view keyText,
                                     const QStringList& inputs, StartedFrom from) {
    return runFileCommand(context, Direction::Decrypt, keyText, nullptr, inputs, from);
}

}  // namespace kestrune
