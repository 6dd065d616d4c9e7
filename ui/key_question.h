#pragma once

// The key, asked for before files opened from the file manager go through a file command: the
// window's key box cannot be reached while the command's modal dialogs are up, so the command
// would otherwise run with whatever key the box held.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kestrune {

// A small modal dialog over window: which files are to be encrypted (or decrypted), and the key
// box's text (keyText, named by the box's caption, 加密key or 解密key) filled in and selected, so
// that typing replaces it and Enter keeps it. Returns the key as the user left it, or nothing
// when cancelled.
[[nodiscard]] std::optional<QString> askForKey(QWidget* window, bool decrypting,
                                               const QString& keyText, const QStringList& files);

}  // namespace kestrune
