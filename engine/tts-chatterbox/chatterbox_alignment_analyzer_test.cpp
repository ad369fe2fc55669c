/*
 * Drives the analyzer with synthetic attention rows and checks its position, stored rows, token
 * history and the resulting logits. The helpers build a row with one peak and a flat logit vector,
 * so a change to the stop entry stands out. Logits are rebuilt before each step because step edits
 * them in place, while the analyzer is kept across steps to let its state build up. Separate tests
 * cover the head averaging, a table of short runs, the mask and history limits, and the two tail
 * rules.
 */
#include "engine/tts-chatterbox/chatterbox_alignment_analyzer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace coravox {
namespace {

constexpr std::int64_t kChatterboxEos = 6562;
constexpr std::int64_t kChatterboxStart = 6561;
// Not zero, so a mix-up between row keys and text columns would shift the peaks and show up in the
// expected positions.
constexpr std::int64_t kChatterboxTextStart = 2;

// A prefill-sequence row whose attention peaks at text column `column` (value `peak`).
std::vector<float> chatterboxAttentionRow(std::int64_t textEnd, std::int64_t column, float peak = 0.9f) {
    // Holds one key more than textEnd, so the crop at the end of the text is exercised too. The
    // 0.01 background lets column 0 win the tie when the mask removes the peak.
    std::vector<float> row(static_cast<std::size_t>(textEnd + 1), 0.01f);
    row[static_cast<std::size_t>(kChatterboxTextStart + column)] = peak;
    return row;
}

// 0.5 differs from both limit values, so an untouched entry can be told apart. The size must
// exceed kChatterboxEos, or the analyzer would treat the stop index as out of range.
std::vector<float> chatterboxLogits() { return std::vector<float>(8194, 0.5f); }

// Exact comparison works because both limits are assigned directly and 32768 is a power of two,
// which a float holds exactly.
bool chatterboxStopForced(const std::vector<float>& logits) {
    for (std::size_t i = 0; i < logits.size(); ++i) {
        if (logits[i] != (static_cast<std::int64_t>(i) == kChatterboxEos ? 32768.0f : -32768.0f)) return false;
    }
    return true;
}

TEST(ChatterboxAlignmentAnalyzer, AveragesTheThreeHeads) {
    std::vector<float> prefill(3 * 2 * 1024, 0.0f);
    for (int h = 0; h < 3; ++h) {
        // The heads hold 1, 2 and 3 here, averaging 2; the second row's key 2 holds 0, 3 and 6,
        // averaging 3. A wrong stride or row offset would miss some of these values.
        prefill[static_cast<std::size_t>(h * 2048 + 1)] = static_cast<float>(h + 1);         // row 0, key 1
        prefill[static_cast<std::size_t>(h * 2048 + 1024 + 2)] = static_cast<float>(3 * h);  // row 1, key 2
    }
    const auto rows = ChatterboxAlignmentAnalyzer::prefillRows(prefill, 3);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<float>{0, 2, 0}));
    EXPECT_EQ(rows[1], (std::vector<float>{0, 0, 3}));

    std::vector<float> decode(3 * 1024, 0.0f);
    // Heads hold 0, 0.3 and 0.6 at key 4, so the average is 0.3, subject to rounding.
    for (int h = 0; h < 3; ++h) decode[static_cast<std::size_t>(h * 1024 + 4)] = 0.3f * static_cast<float>(h);
    const auto row = ChatterboxAlignmentAnalyzer::decodeRow(decode, 5);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_FLOAT_EQ(row[4], 0.3f);
    EXPECT_EQ(row[0], 0.0f);
}

// One table row: the analyzer after `steps` (each step's argmax column and fed token), then the
// last step's text position and what happened to the stop token.
struct ChatterboxStepCase {
    const char* name;
    std::int64_t textLength;
    std::vector<std::int64_t> columns;  // argmax column of each step's last row
    std::vector<std::int64_t> tokens;   // fed tokens, kChatterboxStart first
    std::int64_t position;
    // free means the stop logit keeps its 0.5, suppressed that it alone is lowered, and forced
    // that it is raised while the other entries are lowered.
    enum { free, suppressed, forced } stop;
};

TEST(ChatterboxAlignmentAnalyzer, StepTable) {
    const std::vector<ChatterboxStepCase> cases = {
        {"first step keeps column 0", 10, {5}, {kChatterboxStart}, 0, ChatterboxStepCase::suppressed},
        {"steady progress", 10, {0, 1, 2, 3}, {kChatterboxStart, 10, 11, 12}, 3, ChatterboxStepCase::suppressed},
        // The peak stays on column 0 until the mask lets column 7 (or 6) through.
        {"jump of 7 forward ignored", 12, {0, 0, 0, 0, 0, 0, 0, 7}, {kChatterboxStart, 1, 2, 3, 4, 5, 6, 7}, 0,
         ChatterboxStepCase::suppressed},
        {"jump of 6 forward taken", 12, {0, 0, 0, 0, 0, 0, 6}, {kChatterboxStart, 1, 2, 3, 4, 5, 6}, 6, ChatterboxStepCase::suppressed},
        {"masked peak leaves column 0", 12, {0, 1, 7}, {kChatterboxStart, 1, 2}, 0, ChatterboxStepCase::suppressed},
        {"jump of 4 back ignored", 12, {0, 1, 2, 3, 4, 0}, {kChatterboxStart, 1, 2, 3, 4, 5}, 4, ChatterboxStepCase::suppressed},
        {"jump of 3 back taken", 12, {0, 1, 2, 3, 4, 1}, {kChatterboxStart, 1, 2, 3, 4, 5}, 1, ChatterboxStepCase::suppressed},
        {"two equal tokens force the stop", 10, {0, 1, 2}, {kChatterboxStart, 40, 40}, 2, ChatterboxStepCase::forced},
        {"start then one token is no repetition", 10, {0, 1}, {kChatterboxStart, kChatterboxStart}, 1, ChatterboxStepCase::suppressed},
        {"short text never suppresses", 5, {0, 1}, {kChatterboxStart, 1}, 1, ChatterboxStepCase::free},
        {"near the end is not suppressed", 6, {0, 1, 2, 3}, {kChatterboxStart, 1, 2, 3}, 3, ChatterboxStepCase::free},
        {"suppression and repetition: forced", 10, {0, 1}, {kChatterboxStart, 7, 7}, 1, ChatterboxStepCase::forced},
    };
    for (const ChatterboxStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t textEnd = kChatterboxTextStart + c.textLength;
        ChatterboxAlignmentAnalyzer analyzer(kChatterboxTextStart, textEnd, kChatterboxEos);
        std::vector<float> logits;
        const std::size_t steps = std::max(c.columns.size(), c.tokens.size());
        for (std::size_t s = 0; s < steps; ++s) {
            logits = chatterboxLogits();
            // The last column repeats when a case lists more tokens than columns: the final case
            // stays on column 1 for its third step, where the equal tokens arrive.
            const std::int64_t column = c.columns[std::min(s, c.columns.size() - 1)];
            std::vector<std::vector<float>> rows;
            // The first step gets two rows, like a prefill. Only the last one sets the position,
            // so this weaker row just adds to the history.
            if (s == 0) rows.push_back(chatterboxAttentionRow(textEnd, 0, 0.2f));
            rows.push_back(chatterboxAttentionRow(textEnd, column));
            analyzer.step(logits, rows, s < c.tokens.size() ? std::optional<std::int64_t>(c.tokens[s]) : std::nullopt);
        }
        EXPECT_EQ(analyzer.textPosition, c.position);
        EXPECT_EQ(analyzer.currFramePos, static_cast<std::int64_t>(steps));
        switch (c.stop) {
            case ChatterboxStepCase::free:
                EXPECT_EQ(logits[kChatterboxEos], 0.5f);
                break;
            case ChatterboxStepCase::suppressed:
                EXPECT_EQ(logits[kChatterboxEos], -32768.0f);
                // An ordinary entry must be unchanged, which separates holding the stop back from
                // forcing it.
                EXPECT_EQ(logits[0], 0.5f);
                break;
            case ChatterboxStepCase::forced:
                EXPECT_TRUE(chatterboxStopForced(logits));
                break;
        }
    }
}

TEST(ChatterboxAlignmentAnalyzer, MasksLaterColumnsAndKeepsAShortHistory) {
    ChatterboxAlignmentAnalyzer analyzer(kChatterboxTextStart, kChatterboxTextStart + 8, kChatterboxEos);
    auto logits = chatterboxLogits();
    analyzer.step(logits, {chatterboxAttentionRow(kChatterboxTextStart + 8, 3), chatterboxAttentionRow(kChatterboxTextStart + 8, 4)},
                  kChatterboxStart);
    ASSERT_EQ(analyzer.alignment.size(), 2u);
    // At the first step only column 0 survives the mask.
    EXPECT_EQ(analyzer.alignment[1], (std::vector<float>{0.01f, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(analyzer.textPosition, 0);
    // Eleven tokens are fed in all, the start token and 101 to 110, so trimming to eight leaves
    // 103 to 110. Alignment rows are not trimmed: the first two plus ten make twelve.
    for (std::int64_t t = 1; t <= 10; ++t) {
        logits = chatterboxLogits();
        analyzer.step(logits, {chatterboxAttentionRow(kChatterboxTextStart + 8, 0)}, 100 + t);
    }
    EXPECT_EQ(analyzer.generatedTokens, (std::vector<std::int64_t>{103, 104, 105, 106, 107, 108, 109, 110}));
    EXPECT_EQ(analyzer.alignment.size(), 12u);
}

TEST(ChatterboxAlignmentAnalyzer, StartsCompletesAndForcesOnALongTail) {
    const std::int64_t length = 3;  // S ≤ 5: no suppression, no repetition check; the tail still counts
    const std::int64_t textEnd = kChatterboxTextStart + length;
    ChatterboxAlignmentAnalyzer analyzer(kChatterboxTextStart, textEnd, kChatterboxEos);
    auto logits = chatterboxLogits();
    // The mask zeroes columns 1 and 2 on this first step, so the last two columns hold 0 while
    // column 0 reaches 1.0, which meets both conditions for started.
    analyzer.step(logits, {chatterboxAttentionRow(textEnd, 0, 0.2f), chatterboxAttentionRow(textEnd, 0, 1.0f)},
                  kChatterboxStart);
    EXPECT_TRUE(analyzer.started);
    EXPECT_TRUE(analyzer.complete);  // position 0 ≥ S − 3
    EXPECT_EQ(analyzer.completedAt, std::optional<std::int64_t>(2));
    // Completing does not force the stop by itself, since the two rows of this step lie before the
    // tail.
    EXPECT_EQ(logits[kChatterboxEos], 0.5f);
    // Each tail row puts 1.0 in column 0, one of the last three: the fifth tail row reaches the
    // 5.0 sum.
    for (int t = 1; t <= 5; ++t) {
        logits = chatterboxLogits();
        // A new token each time keeps the repeated-token rule out, so only the tail sum can force
        // the stop.
        analyzer.step(logits, {chatterboxAttentionRow(textEnd, 0, 1.0f)}, 200 + t);
        EXPECT_EQ(chatterboxStopForced(logits), t >= 5) << "tail step " << t;
    }
}

TEST(ChatterboxAlignmentAnalyzer, ForcesOnReturnToEarlierTextAfterCompletion) {
    const std::int64_t length = 8;
    const std::int64_t textEnd = kChatterboxTextStart + length;
    ChatterboxAlignmentAnalyzer analyzer(kChatterboxTextStart, textEnd, kChatterboxEos);
    auto logits = chatterboxLogits();
    std::int64_t token = 300;
    analyzer.step(logits, {chatterboxAttentionRow(textEnd, 0), chatterboxAttentionRow(textEnd, 0)}, kChatterboxStart);
    // The peak moves one column per step, which the mask just allows. Column 5 reaches 8 - 3 and
    // completes the text with seven rows stored, so the tail starts at row index 7.
    for (std::int64_t column = 1; column <= 5; ++column) {
        logits = chatterboxLogits();
        analyzer.step(logits, {chatterboxAttentionRow(textEnd, column)}, ++token);
    }
    ASSERT_TRUE(analyzer.complete);
    // Back at column 2 (within the first S − 5 = 3 columns) with full weight: the sum passes 5.0
    // on the sixth tail row, not before.
    for (int t = 1; t <= 6; ++t) {
        logits = chatterboxLogits();
        // Zeros elsewhere keep the last three columns at a sum of 0, so the long-tail rule stays
        // out of it. Five rows sum to exactly 5.0, which is not enough because this rule needs
        // more than 5.0, unlike the tail rule's at least 5.0.
        std::vector<float> row(static_cast<std::size_t>(textEnd + 1), 0.0f);
        row[static_cast<std::size_t>(kChatterboxTextStart + 2)] = 1.0f;
        // Stepping back from column 5 to 2 is a jump of -3, so the position follows, yet complete
        // remains set and the tail keeps growing.
        analyzer.step(logits, {row}, ++token);
        EXPECT_EQ(chatterboxStopForced(logits), t >= 6) << "tail step " << t;
    }
}

}  // namespace
}  // namespace coravox
