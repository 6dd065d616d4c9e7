#pragma once

// File names between the file system's bytes and QString, without loss.
//
// A Linux file name is bytes, not always valid UTF-8 (a Latin-1 name, a GBK name from a Chinese
// zip archive). QFile::decodeName turns such bytes into U+FFFD, and the name no longer leads to
// the file. Here each byte that is not part of valid UTF-8 is carried as a lone low surrogate
// (U+DC80..U+DCFF, as Python's "surrogateescape" does), which no valid name contains, and is
// turned back into that byte on the way out. Such a name shows as a replacement glyph in a
// widget; messages show it through EscapedFileName, from the bytes.

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string_view>

namespace kestrune {

// The name bytes as a QString that LocalPath() turns back into the same bytes.
[[nodiscard]] QString FileNameFromBytes(std::string_view bytes);

// The file system's bytes for a name from FileNameFromBytes(), a dialog or the user.
[[nodiscard]] std::filesystem::path LocalPath(const QString& name);

// The local file names of a text/uri-list (RFC 2483), decoded from its raw bytes so that names in
// any encoding survive; nothing when an entry is not a local file (file:///..., or
// file://localhost/...).
[[nodiscard]] QStringList LocalFilesOfUriList(const QByteArray& uriList);

}  // namespace kestrune
