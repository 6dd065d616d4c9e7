/*
 * Converts between raw file-name bytes and QStrings without loss: valid UTF-8 runs decode
 * normally, and each byte that breaks UTF-8 becomes the code unit 0xDC00 plus that byte, which
 * LocalPath turns back into the same byte. LocalFilesOfUriList turns a text/uri-list into such
 * names and rejects the whole list if any entry is not a file on this host.
 */
#include "ui/local_file_name.h"

#include <unistd.h>

#include <QStringList>

#include "text/utf8_sequence.h"

namespace kestrune {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes a percent-encoded URI part stands for.
std::string percentDecoded(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it stays a literal character: "%41" becomes 'A',
        // while "%4" at the end stays two bytes.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

bool isThisHost(std::string_view host) {
    if (host.empty() || host == "localhost") {
        return true;
    }
    // Zero-filled and passed one byte short, so the name stays terminated even when gethostname
    // truncates it.
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

}  // namespace

QString FileNameFromBytes(std::string_view bytes) {
    QString name;
    while (!bytes.empty()) {
        // Each pass decodes the prefix before the first invalid byte and escapes that byte alone:
        // for "a", 0xFF, "b" the name is "a", U+DCFF, "b".
        const std::size_t valid = FirstInvalidUtf8(bytes).value_or(bytes.size());
        name += QString::fromUtf8(bytes.data(), static_cast<qsizetype>(valid));
        bytes.remove_prefix(valid);
        if (!bytes.empty()) {
            name +=
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
        }
    }
    return name;
}

std::filesystem::path LocalPath(const QString& name) {
    std::string bytes;
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        bytes += QStringView(name).mid(runStart, end - runStart).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Only U+DC80 to U+DCFF count, since a byte below 0x80 is a complete UTF-8 character; a
        // unit right after a high surrogate is half of a real character and stays in the run.
        const bool escapedByte = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF &&
                                 (i == 0 || !name[i - 1].isHighSurrogate());
        if (escapedByte) {
            flushRun(i);
            bytes.push_back(static_cast<char>(unit - kEscapeBase));
            runStart = i + 1;
        }
    }
    flushRun(name.size());
    return std::filesystem::path(std::move(bytes));
}

QStringList LocalFilesOfUriList(const QByteArray& uriList) {
    constexpr std::string_view kScheme = "file://";
    QStringList names;
    const std::string_view text(uriList.constData(), static_cast<std::size_t>(uriList.size()));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // The scheme is compared without regard to case; any other scheme, such as a web address,
        // rejects the whole list.
        if (line.size() < kScheme.size() ||
            QByteArray(line.data(), static_cast<qsizetype>(kScheme.size())).toLower() !=
                QByteArray(kScheme.data())) {
            return {};
        }
        line.remove_prefix(kScheme.size());
        const std::size_t pathStart = line.find('/');
        if (pathStart == std::string_view::npos || !isThisHost(line.substr(0, pathStart))) {
            return {};
        }
        std::string_view path = line.substr(pathStart);
        // A query or fragment is no part of a file's name (a '?' or '#' in one is %-encoded).
        path = path.substr(0, path.find_first_of("?#"));
        const std::string bytes = percentDecoded(path);
        // An empty path or one holding a NUL byte cannot name a file, so it too rejects the whole
        // list.
        if (bytes.empty() || bytes.find('\0') != std::string::npos) {
            return {};
        }
        names << FileNameFromBytes(bytes);
    }
    return names;
}

}  // namespace kestrune
