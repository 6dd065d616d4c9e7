#pragma once

// The armor fixtures (testdata/armor, written by make_fixtures.py): one block as mail and chat
// programs pass it on, and what reading each file must give. Shared by the tests of the core, the
// tool and the window, so that all three are held to the same table.

#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune::testing {

struct ArmorFixture {
    std::string file;      // in ArmorFixtureFolder()
    std::string outcome;   // "checked", "unchecked", or the ArmorError's name
    std::size_t line = 0;  // the line the error names; 0 for none

    [[nodiscard]] bool opens() const { return outcome == "checked" || outcome == "unchecked"; }
};

inline std::string ArmorFixtureFolder() {
    return KESTRUNE_ARMOR_FIXTURES;
}

inline std::string ReadArmorFixtureFile(const std::string& name) {
    std::ifstream in(ArmorFixtureFolder() + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The key of block.kes, and the file that holds it for the tool.
inline constexpr const char* kArmorFixtureKey = "fixture key";
inline std::string ArmorFixtureKeyFile() {
    return ArmorFixtureFolder() + "/fixture.key";
}
// The data of block.kes.
inline std::string ArmorFixturePlainText() {
    return ReadArmorFixtureFile("plain.txt");
}

inline std::vector<ArmorFixture> ReadArmorFixtures() {
    std::vector<ArmorFixture> fixtures;
    std::istringstream table(ReadArmorFixtureFile("cases.tsv"));
    for (std::string row; std::getline(table, row);) {
        std::istringstream fields(row);
        ArmorFixture fixture;
        std::getline(fields, fixture.file, '\t');
        std::getline(fields, fixture.outcome, '\t');
        fields >> fixture.line;
        fixtures.push_back(fixture);
    }
    return fixtures;
}

}  // namespace kestrune::testing
