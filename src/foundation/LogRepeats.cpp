#include "foundation/LogRepeats.h"
#include <cstring>

namespace QeltEngine {

namespace {

// FNV-1a over the bytes, 64 bits: a row's key must not depend on the build.
std::uint64_t mix(std::uint64_t hash, const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::uint64_t LogRepeats::keyOf(const char* label, const char* colour, const std::string& message) {
    std::uint64_t hash = 14695981039346656037ull;
    // The terminating zeros keep ("ab", "c") apart from ("a", "bc").
    if (!label) label = "";
    if (!colour) colour = "";
    hash = mix(hash, label, std::strlen(label) + 1);
    hash = mix(hash, colour, std::strlen(colour) + 1);
    return mix(hash, message.data(), message.size());
}

const LogRepeats::Row& LogRepeats::before(std::size_t back) const {
    return m_rows[(m_newest + kLongestCycle + 1 - back) % kLongestCycle];
}

LogRepeats::Step LogRepeats::next(std::uint64_t key, long end) {
    Step step;
    if (m_cycleLength) {
        if (key == m_cycle[m_cycleNext]) {
            m_cycleNext = (m_cycleNext + 1) % m_cycleLength;
            step.action = Action::UpdateSummary;
            step.offset = m_summaryOffset;
            step.cycle = m_cycleLength;
            step.folded = ++m_folded;
            return step;
        }
        // A row out of the cycle's order ends the summary where it stands.
        forget();
    }

    std::size_t cycle = 0;
    for (std::size_t p = 1; p <= kLongestCycle; ++p) {
        if (p <= m_count && before(p).key == key) {
            if (++m_matches[p] >= p && !cycle) cycle = p;
        } else {
            m_matches[p] = 0;
        }
    }
    if (!cycle) {
        m_newest = (m_newest + 1) % kLongestCycle;
        m_rows[m_newest] = Row{key, end};
        if (m_count < kLongestCycle) ++m_count;
        step.offset = end;
        return step;
    }

    // The newest `cycle` rows, this one included, repeat the `cycle` rows
    // before them: that repetition leaves the file and the summary row
    // stands in its place, below the rows it repeats.
    for (std::size_t i = 0; i + 1 < cycle; ++i) m_cycle[i] = before(cycle - 1 - i).key;
    m_cycle[cycle - 1] = key;
    step.action = Action::StartSummary;
    step.offset = cycle > 1 ? before(cycle - 1).offset : end;
    step.cycle = cycle;
    step.folded = cycle;
    m_count = 0;
    m_matches.fill(0);
    m_cycleLength = cycle;
    m_cycleNext = 0;
    m_folded = cycle;
    m_summaryOffset = step.offset;
    return step;
}

void LogRepeats::forget() {
    m_count = 0;
    m_matches.fill(0);
    m_cycleLength = 0;
    m_cycleNext = 0;
    m_folded = 0;
}

} // namespace QeltEngine
