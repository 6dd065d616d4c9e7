#pragma once

// Runs of files that the command layer plans, as one table that both front ends' tests run: the
// tool with -O, the window's several-files flow with its folder dialog. Each case makes its
// input files under a fresh root, names the folder the results go to, and says how the run must
// end: refused before anything is written (every file under the root as it was), or written
// under the names given, each result the right one. Everything runs under the built-in key.
//
// No test framework here: checks return the problems they found as text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/run_plan.h"
#include "testing/scratch_folder.h"

namespace kestrune::runcases {

using Bytes = std::vector<std::uint8_t>;

// The command layer's two directions, so that a case's direction is the one the commands take.
using Direction = kestrune::Direction;

struct RunCase {
    std::string name{};  // unique and printable
    Direction direction = Direction::Encrypt;
    // Makes the inputs (and whatever the case is about) under root; returns the inputs in order.
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& root)> prepare{};
    std::string folder = "out";  // where the results go, under root (made by prepare)
    bool refused = false;
    // Written: each result's name in the folder and the data it must hold (for encryption, the
    // data its block decrypts to).
    std::map<std::string, Bytes> results{};
    std::string toolReason{};    // part of the tool's message when refused
    std::string windowReason{};  // part of the window's message (UTF-8) when refused
};

[[nodiscard]] std::vector<RunCase> RunCases();

// Every regular file under root and its bytes; links are not followed.
[[nodiscard]] std::map<std::filesystem::path, Bytes> TakeTree(const std::filesystem::path& root);

// How the files ended up: a refused run changed nothing under root; a written one put exactly
// the expected results into the folder, and left the inputs as they were.
[[nodiscard]] std::vector<std::string> CheckRun(
    const RunCase& runCase, const std::filesystem::path& root,
    const std::map<std::filesystem::path, Bytes>& before);

// A fresh folder for one case, removed with everything in it at the end.
using RunRoot = testfiles::ScratchFolder;

}  // namespace kestrune::runcases
