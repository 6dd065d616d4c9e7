// The table of inputs to decrypt (testing/input_cases.h), run against the page's core built
// natively: the steps the page's worker takes (inspect the first 64 KiB, ask the command layer
// what to do, decrypt through the block job), with the page's question answered No.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/input_cases.h"

extern "C" {
// The core's exported functions, declared with C linkage so these calls bind to the natively built
// core; kes_result_data and kes_result_size read back what the last kes_result_name call produced.
int kes_inspect(const std::uint8_t* head, std::size_t size, int complete);
int kes_decryption_choice(int force);
void* kes_block_job_new(const std::uint8_t* key, std::size_t keySize, int armored, int checkHeader);
int kes_block_job_transform(void* job, const std::uint8_t* input, std::size_t size, int finish);
const std::uint8_t* kes_block_job_data(const void* job);
std::size_t kes_block_job_size(const void* job);
int kes_block_job_armor_error(const void* job);
void kes_block_job_delete(void* job);
void kes_result_name(int encrypt, const std::uint8_t* name, std::size_t size);
const std::uint8_t* kes_result_data();
std::size_t kes_result_size();
}

namespace kestrune::inputcases {
namespace {

// The page's names, in the order page_core.cpp and worker.js list them.
constexpr int kFormEmpty = 0;
// Of kes_inspect's forms, only empty and damaged armor change the outcome here; every other form
// goes on to the decryption choice.
constexpr int kFormDamagedArmor = 6;
// Values kes_block_job_transform returns; 0 means the piece went through.
constexpr int kProblemEmpty = 1;
constexpr int kProblemTooShort = 2;
constexpr int kProblemNotABlock = 3;
constexpr int kProblemArmor = 4;
// The armor error that turns an armor problem into NoArmor; any other value reports DamagedArmor.
constexpr int kArmorNoBlock = 1;
// The head is 64 KiB (65536 bytes) and the job is fed 1 MiB pieces.
constexpr std::size_t kHead = std::size_t{64} << 10;
constexpr std::size_t kPiece = std::size_t{1} << 20;

// The end of one decryption attempt in the table's terms; data stays empty unless the outcome is
// Decrypted.
struct Ending {
    Outcome outcome = Outcome::Refused;
    Reason reason = Reason::None;
    Bytes data;
};

Ending decryptAsThePage(const Bytes& content) {
    const std::size_t head = std::min(content.size(), kHead);
    // Complete is 1 only when the whole content fits in the head, e.g. 70000 bytes passes 65536
    // bytes with complete 0.
    const int form = kes_inspect(content.data(), head, content.size() <= kHead ? 1 : 0);
    if (form == kFormDamagedArmor) {
        return {Outcome::Refused, Reason::DamagedArmor, {}};
    }
    // The choice's low two bits give 0 refuse, 1 ask (answered No by stopping here), else decrypt;
    // bit value 4 asks for armored input and 8 for a header check, both handed to the job.
    const int choice = kes_decryption_choice(0);
    if ((choice & 3) == 0) {
        return {Outcome::Refused, form == kFormEmpty ? Reason::Empty : Reason::TooShort, {}};
    }
    if ((choice & 3) == 1) {
        return {Outcome::Asked, Reason::None, {}};
    }
    const std::string key(kInputCaseKey);
    void* job = kes_block_job_new(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                                  (choice & 4) != 0 ? 1 : 0, (choice & 8) != 0 ? 1 : 0);
    Ending ending{Outcome::Decrypted, Reason::None, {}};
    int problem = 0;
    // The loop admits at == size so empty content still gets one finishing call of length 0; 2.5
    // MiB goes as 1, 1 and 0.5 MiB, the last flagged finish, and the break stops an exact multiple
    // from getting an extra empty call.
    for (std::size_t at = 0; at <= content.size() && problem == 0; at += kPiece) {
        const std::size_t length = std::min(kPiece, content.size() - at);
        const bool last = at + length == content.size();
        problem = kes_block_job_transform(job, content.data() + at, length, last ? 1 : 0);
        const std::uint8_t* data = kes_block_job_data(job);
        // Output is appended after each call, even a failing one; the switch drops it on any
        // problem.
        ending.data.insert(ending.data.end(), data, data + kes_block_job_size(job));
        if (last) {
            break;
        }
    }
    // Read before the job is deleted, since it is the job's own state.
    const int armorError = kes_block_job_armor_error(job);
    kes_block_job_delete(job);
    switch (problem) {
        case 0:
            return ending;
        case kProblemEmpty:
            return {Outcome::Refused, Reason::Empty, {}};
        case kProblemTooShort:
            return {Outcome::Refused, Reason::TooShort, {}};
        case kProblemNotABlock:
            return {Outcome::Refused, Reason::NotABlock, {}};
        case kProblemArmor:
            return {Outcome::Refused,
                    armorError == kArmorNoBlock ? Reason::NoArmor : Reason::DamagedArmor,
                    {}};
        // Unknown problem codes refuse with no reason.
        default:
            return {Outcome::Refused, Reason::None, {}};
    }
}

TEST(PageCore, DecryptsAsksAndRefusesAsTheTableSays) {
    for (const InputCase& row : InputCases()) {
        SCOPED_TRACE(row.name);
        const Ending ending = decryptAsThePage(row.content);
        // Names are compared rather than enum values so a mismatch prints readably.
        EXPECT_EQ(OutcomeName(ending.outcome), OutcomeName(row.outcome));
        EXPECT_EQ(ReasonName(ending.reason), ReasonName(row.reason));
        if (row.outcome == Outcome::Decrypted) {
            EXPECT_EQ(ending.data, row.data);
        }
    }
}

// The name rule is the command layer's: ".kes" in any case comes off.
TEST(PageCore, NamesResultsAsTheToolDoes) {
    // Encrypting appends ".kes"; decrypting strips it in any case, leaves other names alone, and
    // keeps a bare ".kes" instead of emptying it.
    const struct {
        int encrypt;
        std::string name;
        std::string result;
    } cases[] = {
        {1, "report.pdf", "report.pdf.kes"},
        {0, "report.pdf.kes", "report.pdf"},
        {0, "REPORT.PDF.KES", "REPORT.PDF"},
        {0, "notes.txt", "notes.txt"},
        {0, ".kes", ".kes"},
    };
    for (const auto& c : cases) {
        kes_result_name(c.encrypt, reinterpret_cast<const std::uint8_t*>(c.name.data()),
                        c.name.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kes_result_data()), kes_result_size()),
                  c.result)
            << c.name;
    }
}

}  // namespace
}  // namespace kestrune::inputcases
