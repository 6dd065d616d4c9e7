/*
 * Decides which file command the files the window is started with are for. Each file is opened as
 * a regular file, and its first bytes are inspected as decryption would. look() reduces each file
 * to block, other or unreadable, and SortOpenedFiles folds those into one answer.
 */
#include "ui/opened_files.h"

#include "command/file_inspection.h"
#include "platform/file_error.h"
#include "platform/file_input.h"
#include "ui/local_file_name.h"

namespace kestrune {

namespace {

enum class Seen { Block, Other, Unreadable };

Seen look(const QString& name) {
    try {
        FileInput input = FileInput::open(LocalPath(name), {.regularFileOnly = true});
        const InputKind kind = InspectInput(input, Direction::Decrypt).kind;
        // Armor goes to decryption however it fares there: damaged armor is a block to report,
        // not data to encrypt.
        const bool block = kind == InputKind::Block || kind == InputKind::Armored ||
                           kind == InputKind::ArmoredNotABlock || kind == InputKind::DamagedArmor;
        return block ? Seen::Block : Seen::Other;
    } catch (const FileError&) {
        return Seen::Unreadable;
    }
}

}  // namespace

OpenedFiles SortOpenedFiles(const QStringList& paths) {
    bool blocks = false;
    bool others = false;
    bool unreadable = false;
    for (const QString& path : paths) {
        switch (look(path)) {
            case Seen::Block:
                blocks = true;
                break;
            case Seen::Other:
                others = true;
                break;
            case Seen::Unreadable:
                unreadable = true;
                break;
        }
    }
    // A block with an unreadable file gives Blocks, not Mixed, since unreadable files decide
    // nothing.
    if (blocks && others) {
        return OpenedFiles::Mixed;
    }
    if (blocks) {
        return OpenedFiles::Blocks;
    }
    // One unreadable file alone gives Others, so the encryption command reports it; an empty list
    // gives None.
    return others || unreadable ? OpenedFiles::Others : OpenedFiles::None;
}

}  // namespace kestrune
