#pragma once

// The one writer of the tool's JSON reports (`info --json`, `recover --json`): an array with one
// object a file, each on a line of its own, in the order the files were named. JSON text is
// Unicode, so bytes of a name that are not UTF-8 become U+FFFD; the keys keep the order they were
// added in.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::cli {

using JsonObject = nlohmann::ordered_json;

class JsonReport {
public:
    void add(JsonObject object) { m_objects.push_back(std::move(object)); }
    // "[\n{...},\n{...}\n]\n"; "[\n]\n" for no file.
    [[nodiscard]] std::string text() const;

private:
    std::vector<JsonObject> m_objects;
};

// A name or other text from outside as a JSON string value: the bytes that are not UTF-8 become
// U+FFFD when the report is written.
[[nodiscard]] inline JsonObject JsonText(std::string_view text) {
    return JsonObject(std::string(text));
}

// {"file":NAME,"error":REASON} for a file that could not be read.
[[nodiscard]] JsonObject FileErrorJson(std::string_view name, std::string_view reason);

}  // namespace kestrune::cli
