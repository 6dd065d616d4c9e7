#pragma once

// The tool's words in the user's language, through gettext: the English text in the source is
// the message id, and po/<language>.po holds its translation. Without a catalogue for the
// language (LANG=C, or a language nobody translated) the English text is shown as it is.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrune::cli {

// The text domain, and the catalogue's file name (kestrune-cli.mo).
inline constexpr const char* kTextDomain = "kestrune-cli";

// Takes the language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and finds the
// catalogues: those of the build tree when the program (the tool or the window) runs from there,
// else those installed beside the program (<prefix>/share/locale). Numbers keep the C locale's
// form, so that scripts read the same digits whatever the language. Call once, first thing in
// main().
void startTranslation();

// Marks a message for the catalogue where it cannot be translated yet (a constant); _() it where
// it is used.
constexpr const char* N_(const char* english) {
    return english;
}

// The translation of a message.
[[nodiscard]] const char* _(const char* english);

// The translation of a message that depends on a count: one or many in English, as many forms
// as the language has in the catalogue ("1 byte", "2 bytes"; one form in Chinese).
[[nodiscard]] const char* n_(const char* one, const char* many, unsigned long long count);

// While one lives, every message is the English text, the system's error texts too, whatever the
// language: for what --json writes, which scripts read and must not change with the user's
// language. The tool is single-threaded where it uses one.
class EnglishWords {
public:
    EnglishWords();
    ~EnglishWords();
    EnglishWords(const EnglishWords&) = delete;
    EnglishWords& operator=(const EnglishWords&) = delete;

private:
    std::string m_messagesLocale;
};

// A file (or a word the user typed) as messages name it: quoted, so that names with spaces read
// unambiguously, and with control characters escaped, so that a message stays one line and
// harmless on a terminal. Shell-style ('name', $'a\nb') unless the language's catalogue gives
// quotation marks of its own, as GNU's catalogues do: “name” in Chinese.
[[nodiscard]] std::string quoted(std::string_view name);
// The same for a std::string, which std::quoted would otherwise take.
[[nodiscard]] inline std::string quoted(const std::string& name) {
    return quoted(std::string_view(name));
}
[[nodiscard]] inline std::string quoted(const char* name) {
    return quoted(std::string_view(name));
}

// pattern with %1, %2, ... replaced by the arguments in order, so that a translation may put
// them where its language wants them. "%%" is a percent sign.
[[nodiscard]] std::string format(std::string_view pattern,
                                 std::initializer_list<std::string_view> arguments);

}  // namespace kestrune::cli
