#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace QeltEngine {

// What the log remembers of the rows it wrote last: a key of each row (label,
// colour and message, not the time) and where the row starts in the file.
// Rows that repeat the ones just written, one row again and again or a short
// cycle of rows (the same checks every frame), fold into one summary row of
// the log's own instead of growing the file. It holds keys, never messages,
// so its memory stays the same whatever the rows hold.
class LogRepeats {
public:
    // The longest cycle of rows that folds.
    static constexpr std::size_t kLongestCycle = 64;

    enum class Action {
        Append,        // write the row at `offset`, where the rows end
        StartSummary,  // cut the file back to `offset` and write the summary row there
        UpdateSummary  // write the summary row again over the one at `offset`
    };
    struct Step {
        Action action = Action::Append;
        long offset = 0;
        std::size_t cycle = 0;      // rows in the cycle the summary stands for
        std::uint64_t folded = 0;   // rows folded into the summary, this one included
    };

    static std::uint64_t keyOf(const char* label, const char* colour, const std::string& message);

    // The row with this key comes next; the file's rows end at `end`. A cycle
    // folds only once it came again whole right after itself, so rows that
    // merely share a label (the header's two rules) stay rows.
    Step next(std::uint64_t key, long end);
    // Starts afresh: the file is not what the rows noted describe, or the
    // next row must stand on its own. An open summary keeps its count.
    void forget();

private:
    struct Row {
        std::uint64_t key = 0;
        long offset = 0;
    };
    // The row `back` rows before the next one (1: the row written last).
    const Row& before(std::size_t back) const;

    std::array<Row, kLongestCycle> m_rows{};
    std::size_t m_count = 0;   // rows noted, at most kLongestCycle
    std::size_t m_newest = 0;  // where the row written last sits in m_rows
    // m_matches[p]: how many of the newest rows each equal the row p before them.
    std::array<std::size_t, kLongestCycle + 1> m_matches{};

    // The open summary: the rows of its cycle in file order, the one due next,
    // and where the summary row starts.
    std::array<std::uint64_t, kLongestCycle> m_cycle{};
    std::size_t m_cycleLength = 0;  // 0 while no summary is open
    std::size_t m_cycleNext = 0;
    std::uint64_t m_folded = 0;
    long m_summaryOffset = 0;
};

} // namespace QeltEngine
