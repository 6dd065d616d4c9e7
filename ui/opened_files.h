#pragma once

// The files the window is started with (`kestrune FILE...`, the file manager's "Open With"):
// which file command they are for, decided from their contents as the drop on a button is
// decided by the button.

#include <QStringList>

namespace kestrune {

enum class OpenedFiles {
    None,    // no files
    Blocks,  // every file that could be read is a block, raw or armored: 文件解密
    Others,  // none is a block: 文件加密
    Mixed,   // blocks and other files together: the user says which
};

// Looks at the first bytes of each file (as the command layer's InspectInput does). A file that
// cannot be read decides nothing: it goes with the others, and the command reports it.
[[nodiscard]] OpenedFiles SortOpenedFiles(const QStringList& paths);

}  // namespace kestrune
