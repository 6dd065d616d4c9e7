#include "app/cli/translation.h"

#include <libintl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <string>

#include "text/file_name_quoting.h"

namespace kestrune::cli {
namespace {

bool g_english = false;

// Where the running program is, to tell the build tree (any program in it) from an installed copy.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/'));
}

}  // namespace

void startTranslation() {
    const int savedErrno = errno;
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    const std::string folder = programFolder();
    const char* catalogues = KESTRUNE_INSTALLED_LOCALE_DIR;
    const std::string buildTree = KESTRUNE_BUILD_TREE_DIR;
    if (!folder.empty() && (folder == buildTree || folder.starts_with(buildTree + "/"))) {
        catalogues = KESTRUNE_BUILD_LOCALE_DIR;
    } else if (const auto bin = folder.rfind('/');
               bin != std::string::npos && folder.substr(bin) == "/bin") {
        // An installed copy under any prefix (a .deb under /usr, cmake --install elsewhere).
        static const std::string besideProgram = folder.substr(0, bin) + "/share/locale";
        catalogues = besideProgram.c_str();
    }
    bindtextdomain(kTextDomain, catalogues);
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    errno = savedErrno;
}

EnglishWords::EnglishWords() {
    const char* current = std::setlocale(LC_MESSAGES, nullptr);
    m_messagesLocale = current != nullptr ? current : "C";
    std::setlocale(LC_MESSAGES, "C");
    g_english = true;
}

EnglishWords::~EnglishWords() {
    g_english = false;
    std::setlocale(LC_MESSAGES, m_messagesLocale.c_str());
}

const char* _(const char* english) {
    return g_english ? english : dgettext(kTextDomain, english);
}

const char* n_(const char* one, const char* many, unsigned long long count) {
    // gettext takes an unsigned long; counts beyond it are "many" in every language.
    const unsigned long n = count > ULONG_MAX ? ULONG_MAX : static_cast<unsigned long>(count);
    if (g_english) {
        return n == 1 ? one : many;
    }
    return dngettext(kTextDomain, one, many, n);
}

std::string quoted(std::string_view name) {
    // TRANSLATORS: the opening quotation mark around file names and other words quoted in a
    // message, as in GNU's catalogues: “ in Chinese. Left as ` the names are quoted as a shell
    // would, 'name'.
    const std::string_view open = _("`");
    // TRANSLATORS: the closing quotation mark: ” in Chinese; left as ' for the shell's quoting.
    const std::string_view close = _("'");
    if (open == "`" && close == "'") {
        return QuotedFileName(name);
    }
    return std::string(open) + EscapedFileName(name) + std::string(close);
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next == '%') {
                text += '%';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                const auto index = static_cast<std::size_t>(next - '1');
                if (index < arguments.size()) {
                    text += *(arguments.begin() + index);
                }
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

}  // namespace kestrune::cli
