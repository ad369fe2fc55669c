/*
 * Turns attention weights into a running estimate of how far the speech has come in the text, and
 * edits the stop logit from it. The static helpers average three heads into rows of the kind step
 * takes; step crops them to the text columns, appends them to alignment and reads the newest one.
 * Position, completion and token history carry over between calls, so steps must run in generation
 * order on one object.
 */
#include "engine/tts-chatterbox/chatterbox_alignment_analyzer.h"

#include <algorithm>
#include <cstddef>

namespace coravox {

namespace {

constexpr float chatterboxLogitLimit = 32768.0f;
constexpr std::size_t chatterboxTokenHistory = 8;
constexpr std::int64_t chatterboxAttentionKeys = 1024;

// An index past the end of attention adds nothing, but the sum is still divided by three, so a
// short buffer lowers the average instead of failing. A zero or negative length gives an empty
// row. Keep length within 1024, or k runs on into the next row's values.
std::vector<float> chatterboxHeadAverage(std::span<const float> attention, std::int64_t headStride,
                                         std::int64_t rowOffset, std::int64_t length) {
    std::vector<float> row(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), 0.0f);
    for (std::int64_t k = 0; k < length; ++k) {
        float sum = 0.0f;
        for (std::int64_t h = 0; h < 3; ++h) {
            const auto index = static_cast<std::size_t>(h * headStride + rowOffset + k);
            if (index < attention.size()) sum += attention[index];
        }
        row[static_cast<std::size_t>(k)] = sum / 3.0f;
    }
    return row;
}

}  // namespace

ChatterboxAlignmentAnalyzer::ChatterboxAlignmentAnalyzer(std::int64_t textStart, std::int64_t textEnd,
                                                         std::int64_t eosIndex)
    : textStart(textStart), textEnd(textEnd), eosIndex(eosIndex) {}

std::vector<std::vector<float>> ChatterboxAlignmentAnalyzer::prefillRows(std::span<const float> attention,
                                                                         std::int64_t length) {
    // Each head holds two rows of 1024 keys, so heads lie 2048 apart: head 1, second row, key 2 is
    // index 2048 + 1024 + 2 = 3074.
    return {chatterboxHeadAverage(attention, 2 * chatterboxAttentionKeys, 0, length),
            chatterboxHeadAverage(attention, 2 * chatterboxAttentionKeys, chatterboxAttentionKeys, length)};
}

std::vector<float> ChatterboxAlignmentAnalyzer::decodeRow(std::span<const float> attention, std::int64_t length) {
    return chatterboxHeadAverage(attention, chatterboxAttentionKeys, 0, length);
}

void ChatterboxAlignmentAnalyzer::step(std::vector<float>& logits, const std::vector<std::vector<float>>& rows,
                                       std::optional<std::int64_t> nextToken) {
    const std::int64_t width = std::max<std::int64_t>(textEnd - textStart, 0);
    const auto S = static_cast<std::size_t>(width);

    for (const std::vector<float>& row : rows) {
        std::vector<float> chunk(S, 0.0f);
        const auto end = std::min<std::int64_t>(textEnd, static_cast<std::int64_t>(row.size()));
        for (std::int64_t k = textStart; k < end; ++k) {
            chunk[static_cast<std::size_t>(k - textStart)] = row[static_cast<std::size_t>(k)];
        }
        // Columns beyond the step count are zeroed: with currFramePos 2 and width 10, columns 3 to
        // 9 go. The test also keeps the fill's start inside the chunk. Rows passed in one call
        // share the same mask.
        if (currFramePos + 1 < width) {
            std::fill(chunk.begin() + (currFramePos + 1), chunk.end(), 0.0f);
        }
        alignment.push_back(std::move(chunk));
    }
    const auto T = static_cast<std::int64_t>(alignment.size());

    std::int64_t cur = 0;
    if (!alignment.empty() && !alignment.back().empty()) {
        const std::vector<float>& last = alignment.back();
        // On a tie the first column wins, so an all-zero row reads as column 0.
        cur = std::max_element(last.begin(), last.end()) - last.begin();
    }

    const std::int64_t jump = cur - textPosition;
    // A peak outside this window leaves the position alone: from 4, column 1 is taken (-3) but
    // column 0 is not (-4).
    if (jump >= -3 && jump <= 6) textPosition = cur;

    if (!started) {
        float m1 = 0.0f;
        float m2 = 0.0f;
        const std::size_t firstRecent = alignment.size() >= 2 ? alignment.size() - 2 : 0;
        for (std::size_t r = 0; r < alignment.size(); ++r) {
            const std::vector<float>& row = alignment[r];
            if (r >= firstRecent) {
                for (std::size_t c = S >= 2 ? S - 2 : 0; c < S; ++c) m1 = std::max(m1, row[c]);
            }
            for (std::size_t c = 0; c < std::min<std::size_t>(4, S); ++c) m2 = std::max(m2, row[c]);
        }
        if (m1 <= 0.1f && m2 >= 0.5f) started = true;
    }

    if (textPosition >= width - 3) complete = true;

    bool forcing = false;
    if (complete) {
        // Counted after this step's rows were added, so the tail begins with the next step's first
        // row and both tail sums are still zero now. Set once; complete stays true even if the
        // position moves back.
        if (!completedAt) completedAt = T;
        const auto tailStart = static_cast<std::size_t>(*completedAt);
        const std::size_t firstColumn = S < 3 ? 0 : S - 3;
        float longestTail = 0.0f;
        bool anyTail = false;
        // Weight is summed down each of the last three columns, and the largest column sum is the
        // tail length.
        for (std::size_t c = firstColumn; c < S; ++c) {
            float sum = 0.0f;
            for (std::size_t r = tailStart; r < alignment.size(); ++r) sum += alignment[r][c];
            longestTail = anyTail ? std::max(longestTail, sum) : sum;
            anyTail = true;
        }
        const bool longTail = anyTail && longestTail >= 5.0f;
        bool repetition = false;
        if (S >= 6) {
            float total = 0.0f;
            for (std::size_t r = tailStart; r < alignment.size(); ++r) {
                float peak = 0.0f;
                // Peaks are taken over columns 0 to S - 6, so with S = 8 only weight on columns 0
                // to 2 counts as a return to earlier text.
                for (std::size_t c = 0; c < S - 5; ++c) peak = std::max(peak, alignment[r][c]);
                total += peak;
            }
            repetition = total > 5.0f;
        }
        forcing = longTail || repetition;
    }

    if (nextToken) {
        generatedTokens.push_back(*nextToken);
        if (generatedTokens.size() > chatterboxTokenHistory) {
            generatedTokens.erase(generatedTokens.begin(),
                                  generatedTokens.end() - static_cast<std::ptrdiff_t>(chatterboxTokenHistory));
        }
    }
    const std::size_t n = generatedTokens.size();
    // Three entries are required so that the first fed token followed by an equal one does not
    // count.
    const bool tokenRepetition = n >= 3 && generatedTokens[n - 1] == generatedTokens[n - 2];

    const bool eosInRange = eosIndex >= 0 && static_cast<std::size_t>(eosIndex) < logits.size();
    // Tests the raw peak, not textPosition, so a peak whose jump was rejected still decides. With
    // width 10, columns 0 to 6 hold the stop back.
    if (width > 5 && cur < width - 3 && eosInRange) logits[static_cast<std::size_t>(eosIndex)] = -chatterboxLogitLimit;
    // Must come after the suppression above, whose stop value it overwrites when both apply.
    if (forcing || tokenRepetition) {
        std::fill(logits.begin(), logits.end(), -chatterboxLogitLimit);
        if (eosInRange) logits[static_cast<std::size_t>(eosIndex)] = chatterboxLogitLimit;
    }
    ++currFramePos;
}

}  // namespace coravox
