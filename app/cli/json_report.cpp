/*
 * Writes the report array with one compact object per line, and builds the object for an
 * unreadable file.
 */
#include "app/cli/json_report.h"

namespace kestrune::cli {

std::string JsonReport::text() const {
    std::string text = "[\n";
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        // Compact output, with invalid UTF-8 replaced by U+FFFD instead of throwing.
        text += m_objects[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text += i + 1 < m_objects.size() ? ",\n" : "\n";
    }
    return text + "]\n";
}

JsonObject FileErrorJson(std::string_view name, std::string_view reason) {
    return {{"file", JsonText(name)}, {"error", JsonText(reason)}};
}

}  // namespace kestrune::cli
