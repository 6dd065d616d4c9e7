#include "cipher/block_reader.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kestrune {

BlockReader::BlockReader(BlockForm form, bool checkHeader, Sink sink)
    : m_form(form), m_checkHeader(checkHeader), m_sink(std::move(sink)) {
    if (form == BlockForm::Armored) {
        m_armor.emplace();
    }
}

std::optional<BlockHeader> BlockReader::header() const {
    if (!m_headerRead) {
        return std::nullopt;
    }
    return ReadBlockHeader(m_header);
}

BlockProblem BlockReader::fail(BlockProblem problem) {
    m_problem = problem;
    m_held.clear();
    return problem;
}

BlockProblem BlockReader::armorFailed(ArmorError error) {
    m_armorError = error;
    m_errorLine = m_armor->errorLine();
    m_errorCharacter = m_armor->errorCharacter();
    return fail(BlockProblem::Armor);
}

void BlockReader::take(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || m_problem != BlockProblem::None) {
        return;
    }
    if (!m_headerRead) {
        const std::size_t wanted = kHeaderSize - static_cast<std::size_t>(m_blockBytes);
        const std::size_t count = std::min(wanted, bytes.size());
        std::copy_n(bytes.begin(), count,
                    m_header.begin() + static_cast<std::ptrdiff_t>(m_blockBytes));
        m_headerRead = count == wanted;
    }
    m_blockBytes += bytes.size();
    if (m_released) {
        m_sink(bytes);
        return;
    }
    // The start waits until it holds a byte of data, so that a block too short to carry any, or
    // one that fails the check, gives nothing at all.
    m_held.insert(m_held.end(), bytes.begin(), bytes.end());
    if (m_held.size() < kMinimumBlockSize) {
        return;
    }
    if (m_checkHeader && !ReadBlockHeader(m_held)) {
        fail(BlockProblem::NotABlock);
        return;
    }
    m_released = true;
    std::vector<std::uint8_t> start;
    start.swap(m_held);
    m_sink(start);
}

BlockProblem BlockReader::add(std::span<const std::uint8_t> piece) {
    if (m_problem != BlockProblem::None) {
        return m_problem;
    }
    m_inputBytes += piece.size();
    if (!m_armor) {
        take(piece);
        return m_problem;
    }
    m_decoded.clear();
    const ArmorError error = m_armor->add(
        std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()), m_decoded);
    // The lines before a damaged one come first in the text, and so do their checks: the problem
    // is the first one in the input, wherever the pieces were cut.
    take(m_decoded);
    if (error != ArmorError::None && m_problem == BlockProblem::None) {
        return armorFailed(error);
    }
    return m_problem;
}

BlockProblem BlockReader::finish() {
    if (m_problem != BlockProblem::None) {
        return m_problem;
    }
    if (m_armor) {
        if (m_inputBytes == 0) {
            return fail(BlockProblem::Empty);
        }
        m_decoded.clear();
        const ArmorError error = m_armor->finish(m_decoded);
        take(m_decoded);
        if (m_problem != BlockProblem::None) {
            return m_problem;
        }
        if (error != ArmorError::None) {
            return armorFailed(error);
        }
    } else if (m_blockBytes == 0) {
        return fail(BlockProblem::Empty);
    }
    if (!m_released) {
        return fail(BlockProblem::TooShort);
    }
    return BlockProblem::None;
}

}  // namespace kestrune
