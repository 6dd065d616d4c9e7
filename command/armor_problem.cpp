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
    static const ArmorProblemCategoryImpl category;
    return category;
}

}  // namespace kestrune
