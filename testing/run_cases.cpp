/*
 * Builds the table of multi-file runs and checks how each one ended. Each case's prepare writes
 * inputs under a root, plain data for encryption and blocks from blockOf for decryption, and makes
 * the output folder and any link the case is about. CheckRun takes a TakeTree snapshot as before
 * and takes its own after. A refused run is judged on the whole tree. A written run is judged on
 * unchanged inputs and on the exact set of results in the folder, with encrypt results decrypted
 * first.
 */
#include "testing/run_cases.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cipher/armor.h"
#include "cipher/dynamic_cipher.h"

namespace kestrune::runcases {
namespace {

namespace fs = std::filesystem;

using testfiles::bytesOf;

// Missing parent folders are made first, so prepare can name files in folders that do not exist
// yet; a failed stream throws std::runtime_error.
void write(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The key argument here is the same as in CheckRun's decryption, so an encrypt case's results
// decrypt back with it; the seed callback returns one constant BlockSeed.
Bytes blockOf(const Bytes& data) {
    return DynamicEncrypt(data, "", [] { return BlockSeed{0x00C0FFEEu, 77}; });
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// An armored block as a mail client quotes it in a reply, after a long letter, with CR LF.
Bytes quotedInReply(const Bytes& block) {
    // 70000 'x' characters cut into lines of 72 by a '\n' at every 73rd position (72, 145, ...),
    // which gives 958 line breaks, so the armor starts after about 70000 bytes of LF-only text.
    std::string mail(70000, 'x');
    for (std::size_t at = 72; at < mail.size(); at += 73) {
        mail[at] = '\n';
    }
    mail += "\nOn Monday Bob wrote:\n";
    std::string armored = ArmorBlock(block);
    std::string quoted;
    std::size_t start = 0;
    // Each armored line gets "> " before it and CR LF after it, so the quoted block's line endings
    // differ from those of the letter above it.
    for (std::size_t end = armored.find('\n'); end != std::string::npos;
         start = end + 1, end = armored.find('\n', start)) {
        quoted += "> " + armored.substr(start, end - start) + "\r\n";
    }
    return bytesOf(mail + quoted + "\r\nRegards\r\n");
}

const Bytes kReport = bytesOf("quarterly report\n");
const Bytes kPhoto = bytesOf(std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");

}  // namespace

std::vector<RunCase> RunCases() {
    std::vector<RunCase> cases;
    // Each result is its input's file name with ".kes" added, in out; CheckRun decrypts each one
    // before comparing it with the input's data.
    cases.push_back({
        .name = "encrypt: results get .kes added",
        .direction = Direction::Encrypt,
        .prepare =
            [](const fs::path& root) {
                write(root / "in/report.txt", kReport);
                write(root / "in/photo.png", kPhoto);
                fs::create_directory(root / "out");
                return std::vector<fs::path>{root / "in/report.txt", root / "in/photo.png"};
            },
        .results = {{"report.txt.kes", kReport}, {"photo.png.kes", kPhoto}},
    });
    cases.push_back({
        .name = "decrypt: results lose .kes, other names stay",
        .direction = Direction::Decrypt,
        .prepare =
            [](const fs::path& root) {
                // The suffix comes off in either case, .kes and .KES, and a name without it,
                // mail-attachment, is kept as it is.
                write(root / "inbox/report.txt.kes", blockOf(kReport));
                write(root / "inbox/photo.png.KES", blockOf(kPhoto));
                write(root / "inbox/mail-attachment", blockOf(kReport));
                fs::create_directory(root / "out");
                return std::vector<fs::path>{root / "inbox/report.txt.kes",
                                             root / "inbox/photo.png.KES",
                                             root / "inbox/mail-attachment"};
            },
        .results = {{"report.txt", kReport}, {"photo.png", kPhoto}, {"mail-attachment", kReport}},
    });
    cases.push_back({
        .name = "decrypt: an armored block quoted in a reply after a long letter",
        .direction = Direction::Decrypt,
        .prepare =
            [](const fs::path& root) {
                // reply.eml has no suffix to drop, so its result keeps the name; its data is what
                // the block quoted deep in the mail decrypts to.
                write(root / "inbox/reply.eml", quotedInReply(blockOf(kReport)));
                write(root / "inbox/photo.png.kes", blockOf(kPhoto));
                fs::create_directory(root / "out");
                return std::vector<fs::path>{root / "inbox/reply.eml",
                                             root / "inbox/photo.png.kes"};
            },
        .results = {{"reply.eml", kReport}, {"photo.png", kPhoto}},
    });
    cases.push_back({
        .name = "encrypt: a target is a symbolic link to another input",
        .direction = Direction::Encrypt,
        .prepare =
            [](const fs::path& root) {
                write(root / "x/a", kReport);
                write(root / "y/b", kPhoto);
                fs::create_directory(root / "out");
                // Relative to out, ../y/b is root/y/b, so x/a's planned target out/a.kes resolves
                // to the second input and the run must be refused instead of writing over it.
                fs::create_symlink("../y/b", root / "out/a.kes");
                return std::vector<fs::path>{root / "x/a", root / "y/b"};
            },
        .refused = true,
        .toolReason = "which is the input",
        .windowReason = "就是输入文件",
    });
    cases.push_back({
        .name = "decrypt: a target is a hard link of another input",
        .direction = Direction::Decrypt,
        .prepare =
            [](const fs::path& root) {
                write(root / "x/a.kes", blockOf(kReport));
                write(root / "y/b.kes", blockOf(kPhoto));
                fs::create_directory(root / "out");
                // out/a, the planned target of x/a.kes, is the same file as the input y/b.kes, so
                // writing it would change an input; refusal is expected.
                fs::create_hard_link(root / "y/b.kes", root / "out/a");
                return std::vector<fs::path>{root / "x/a.kes", root / "y/b.kes"};
            },
        .refused = true,
        .toolReason = "which is the input",
        .windowReason = "就是输入文件",
    });
    cases.push_back({
        .name = "encrypt: two inputs of one name",
        .direction = Direction::Encrypt,
        .prepare =
            [](const fs::path& root) {
                // x/notes and y/notes both plan the target out/notes.kes.
                write(root / "x/notes", kReport);
                write(root / "y/notes", kPhoto);
                fs::create_directory(root / "out");
                return std::vector<fs::path>{root / "x/notes", root / "y/notes"};
            },
        .refused = true,
        .toolReason = "would both be written to",
        .windowReason = "写到同一个文件",
    });
    cases.push_back({
        .name = "decrypt: two inputs that lose .kes into one name",
        .direction = Direction::Decrypt,
        .prepare =
            [](const fs::path& root) {
                // notes.kes loses its suffix and becomes notes, while notes has no suffix to lose,
                // so both plan out/notes.
                write(root / "in/notes.kes", blockOf(kReport));
                write(root / "in/notes", blockOf(kPhoto));
                fs::create_directory(root / "out");
                return std::vector<fs::path>{root / "in/notes.kes", root / "in/notes"};
            },
        .refused = true,
        .toolReason = "would both be written to",
        .windowReason = "写到同一个文件",
    });
    return cases;
}

std::map<fs::path, Bytes> TakeTree(const fs::path& root) {
    std::map<fs::path, Bytes> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Checked before is_regular_file, which follows links: a link is stored as "-> target"
        // text, so a changed target shows up and what it points at is never read.
        if (entry.is_symlink()) {
            tree[entry.path()] = bytesOf("-> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_regular_file()) {
            tree[entry.path()] = read(entry.path());
        }
    }
    return tree;
}

std::vector<std::string> CheckRun(const RunCase& runCase, const fs::path& root,
                                  const std::map<fs::path, Bytes>& before) {
    std::vector<std::string> problems;
    const std::map<fs::path, Bytes> after = TakeTree(root);
    // A refused run must leave the whole tree as it was; a newly created file would give after a
    // key that before lacks.
    if (runCase.refused) {
        if (after != before) {
            problems.push_back("a refused run changed files under " + root.string());
        }
        return problems;
    }
    // Every file or link present before the run must still be there with the same bytes.
    for (const auto& [path, bytes] : before) {
        const auto found = after.find(path);
        if (found == after.end() || found->second != bytes) {
            problems.push_back("input " + path.string() + " changed");
        }
    }
    const fs::path folder = root / runCase.folder;
    std::size_t resultsSeen = 0;
    // Every entry counts, unexpected ones included. Since names are unique in the folder and in
    // the map, a matching count with every name found means the folder holds exactly the expected
    // results.
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++resultsSeen;
        const std::string name = entry.path().filename().string();
        const auto expected = runCase.results.find(name);
        if (expected == runCase.results.end()) {
            problems.push_back("unexpected file " + name + " in " + folder.string());
            continue;
        }
        Bytes data = read(entry.path());
        if (runCase.direction == Direction::Encrypt) {
            // Encrypt results are blocks, so they are decrypted with the key argument blockOf uses
            // before being compared with the input's data.
            data = DynamicDecrypt(data, "");
        }
        if (data != expected->second) {
            problems.push_back(name + " holds '" + text(data) + "', not '" +
                               text(expected->second) + "'");
        }
    }
    if (resultsSeen != runCase.results.size()) {
        problems.push_back(std::to_string(resultsSeen) + " files in " + folder.string() + ", not " +
                           std::to_string(runCase.results.size()));
    }
    return problems;
}

}  // namespace kestrune::runcases
