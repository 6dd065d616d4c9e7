/*
 * Turns a BlockReader's refusal into the error_code that a FileError carries, and throws that
 * FileError with the reader's error position. Armor errors get their own category, whose message
 * puts a fixed phrase before the ArmorError text.
 */
#include "command/armor_problem.h"

#include <string>

namespace kestrune {
namespace {

class ArmorProblemCategoryImpl final : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "kestrune armor"; }
    [[nodiscard]] std::string message(int value) const override {
        return "not a well-formed armored block: " +
               std::string(ArmorErrorText(static_cast<ArmorError>(value)));
    }
};

}  // namespace

const std::error_category& ArmorProblemCategory() {
    // A function-local static gives one category object, and error codes compare their category by
    // that object's identity.
    static const ArmorProblemCategoryImpl category;
    return category;
}

std::error_code BlockProblemReason(const BlockReader& reader) {
    switch (reader.problem()) {
        // None and Empty both fall through to InputEmpty.
        case BlockProblem::None:
        case BlockProblem::Empty:
            break;
        case BlockProblem::TooShort:
            return make_error_code(FileProblem::InputTooShort);
        case BlockProblem::NotABlock:
            return make_error_code(FileProblem::NotABlock);
        case BlockProblem::Armor:
            return make_error_code(reader.armorError());
    }
    return make_error_code(FileProblem::InputEmpty);
}

void ThrowBlockProblem(const BlockReader& reader, const std::filesystem::path& path) {
    // The line and character come from the reader, chained onto the FileError before it is thrown.
    throw FileError(FileRole::Input, path, BlockProblemReason(reader))
        .atLine(reader.errorLine())
        .withCharacter(reader.errorCharacter());
}

}  // namespace kestrune
